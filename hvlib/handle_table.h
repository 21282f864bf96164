// The table that turns 32-bit handles into objects: a handle is a slot index plus the
// generation of that slot, so a released handle stays refused after its slot is reused.
// The table itself takes no lock; its owner serialises the calls.
#pragma once

#include <cstdint>
#include <vector>

namespace hv {

template <class T> class HandleTable {
public:
    static constexpr uint32_t kIndexBits = 22;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    // Generations run 1..kGenerations-1, so that no handle is 0.
    static constexpr uint32_t kGenerations = 1u << (32 - kIndexBits);
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;

    explicit HandleTable(uint32_t capacity = kMaxSlots) : capacity_(capacity < kMaxSlots ? capacity : kMaxSlots) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Files the object under a new handle holding one reference; 0 when the table is full
    // (the object then stays the caller's).
    uint32_t Insert(T* object)
    {
        uint32_t index;
        if (freeHead_ != kNone) {
            index = freeHead_;
            freeHead_ = slots_[index].nextFree;
            if (freeHead_ == kNone)
                freeTail_ = kNone;
        } else if (slots_.size() < capacity_) {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        } else {
            return 0;
        }
        Slot& slot = slots_[index];
        slot.object = object;
        slot.refs = 1;
        slot.nextFree = kNone;
        ++live_;
        return (slot.generation << kIndexBits) | index;
    }

    // The object of a live handle; nullptr for 0, a released handle or a handle never given.
    T* Find(uint32_t handle) const
    {
        const Slot* slot = Lookup(handle);
        return slot != nullptr ? slot->object : nullptr;
    }

    bool AddRef(uint32_t handle)
    {
        Slot* slot = Lookup(handle);
        if (slot == nullptr || slot->refs == UINT32_MAX)
            return false;
        ++slot->refs;
        return true;
    }

    // Drops one reference; false for a handle that is not live. When that was the last
    // reference the handle becomes stale and *freed receives the object, which is then the
    // caller's to destroy; otherwise *freed is nullptr.
    bool Release(uint32_t handle, T** freed)
    {
        *freed = nullptr;
        Slot* slot = Lookup(handle);
        if (slot == nullptr)
            return false;
        if (--slot->refs != 0)
            return true;
        *freed = slot->object;
        slot->object = nullptr;
        slot->generation = slot->generation + 1 == kGenerations ? 1 : slot->generation + 1;
        // Freed slots queue at the tail, so a slot (and its handle numbers) comes back as late
        // as possible and a stale handle stays refused for as long as possible.
        const uint32_t index = handle & kIndexMask;
        if (freeTail_ == kNone)
            freeHead_ = index;
        else
            slots_[freeTail_].nextFree = index;
        freeTail_ = index;
        --live_;
        return true;
    }

    uint32_t References(uint32_t handle) const
    {
        const Slot* slot = Lookup(handle);
        return slot != nullptr ? slot->refs : 0;
    }

    uint32_t Live() const { return live_; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Slot {
        T* object = nullptr;
        uint32_t refs = 0;
        uint32_t generation = 1;
        uint32_t nextFree = kNone;
    };

    const Slot* Lookup(uint32_t handle) const
    {
        const uint32_t index = handle & kIndexMask;
        if (handle == 0 || index >= slots_.size())
            return nullptr;
        const Slot& slot = slots_[index];
        if (slot.refs == 0 || slot.generation != handle >> kIndexBits)
            return nullptr;
        return &slot;
    }
    Slot* Lookup(uint32_t handle) { return const_cast<Slot*>(static_cast<const HandleTable*>(this)->Lookup(handle)); }

    std::vector<Slot> slots_;
    uint32_t capacity_;
    uint32_t freeHead_ = kNone;
    uint32_t freeTail_ = kNone;
    uint32_t live_ = 0;
};

} // namespace hv
