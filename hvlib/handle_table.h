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

    constexpr explicit HandleTable(uint32_t capacity = kMaxSlots)
        : capacity_(capacity < kMaxSlots ? capacity : kMaxSlots)
    {
    }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Files the object under a new handle holding one reference; 0 when the table is full
    // (the object then stays the caller's).
    uint32_t Insert(T* object)
    {
        if (object == nullptr)
            return 0;
        uint32_t index;
        if (freeHead_ != kNone) {
            index = freeHead_;
            freeHead_ = slots_[index].refs;
            if (freeHead_ == kNone)
                freeTail_ = kNone;
        } else if (slots_.size() < capacity_) {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
            slotCount_ = index + 1;
        } else {
            return 0;
        }
        Slot& slot = slots_[index];
        slot.generation &= ~kFree;
        slot.object = object;
        slot.refs = 1;
        ++live_;
        return (slot.generation << kIndexBits) | index;
    }

    // The object of a live handle; nullptr for 0, a released handle or a handle never given.
    T* Find(uint32_t handle) const
    {
        const Slot* slot = Lookup(handle);
        if (slot == nullptr)
            return nullptr;
        // A live slot never holds nullptr (Insert refuses it); said so that callers test only
        // the lookup.
        if (slot->object == nullptr)
            __builtin_unreachable();
        return slot->object;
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
        slot->refs = kNone;
        const uint32_t next = slot->generation + 1 == kGenerations ? 1 : slot->generation + 1;
        slot->generation = next | kFree;
        // Freed slots queue at the tail, so a slot (and its handle numbers) comes back as late
        // as possible and a stale handle stays refused for as long as possible.
        const uint32_t index = handle & kIndexMask;
        if (freeTail_ == kNone)
            freeHead_ = index;
        else
            slots_[freeTail_].refs = index;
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
    // Marks the generation of a free slot, so that no handle matches it: a handle's
    // generation has only 32 - kIndexBits bits.
    static constexpr uint32_t kFree = 1u << 31;

    // 16 bytes, so that a lookup indexes with a shift.
    struct Slot {
        T* object = nullptr;
        // The references while the slot is live; while it is free, the index of the next free
        // slot (kNone for the last).
        uint32_t refs = 0;
        uint32_t generation = 1; // with kFree while the slot is free
    };

    // The generation alone tells a live slot: a free one's carries kFree. Handle 0 needs no
    // test of its own either: its generation is 0, which no slot has.
    const Slot* Lookup(uint32_t handle) const
    {
        const uint32_t index = handle & kIndexMask;
        if (index >= slotCount_)
            return nullptr;
        const Slot& slot = slots_[index];
        if (slot.generation != handle >> kIndexBits)
            return nullptr;
        return &slot;
    }
    Slot* Lookup(uint32_t handle) { return const_cast<Slot*>(static_cast<const HandleTable*>(this)->Lookup(handle)); }

    std::vector<Slot> slots_;
    // slots_.size(), kept as a number so that a lookup compares without a division.
    uint32_t slotCount_ = 0;
    uint32_t capacity_;
    uint32_t freeHead_ = kNone;
    uint32_t freeTail_ = kNone;
    uint32_t live_ = 0;
};

} // namespace hv
