// The process-wide store of values: the handle table and the one lock that guards it and
// every value in it. Every operation below expects that lock to be held (see Locked in
// api_guard.h); the C API takes it once per call.
//
// Values that hold values (arrays of values, lists) never form a cycle: storing a value into
// itself or into anything it holds is refused (which costs a walk over what the stored value
// holds). Copies, releases and reachability walks are iterative, so a deeply nested value
// cannot exhaust the stack.
#pragma once

#include "handle_table.h"
#include "store_lock.h"
#include "value.h"

#include <memory>
#include <vector>

namespace hv {

class Store {
public:
    // The store lives for the whole process and is never destroyed, so that calls made while
    // other static objects are torn down still find it.
    static Store& Instance();

    // A store of its own, for tests; capacity is the most values it holds at once.
    constexpr explicit Store(uint32_t capacity = HandleTable<Value>::kMaxSlots) : table_(capacity) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    StoreLock& Lock() { return lock_; }

    Value* Find(HVALUE handle) const { return table_.Find(handle); }
    // Files a value under a new handle with one reference; 0 (and the value destroyed) when
    // the table is full.
    HVALUE Add(std::unique_ptr<Value> value);
    HVALUE AddNull() { return Add(NewValue()); }
    // A new null value with good quality and no timestamp: a released one when there is one
    // kept, so that arrays of values made and released over and over do not call the
    // allocator for every element.
    std::unique_ptr<Value> NewValue();
    bool AddRef(HVALUE handle) { return table_.AddRef(handle); }
    // Drops one reference; a value whose last reference goes releases what it holds.
    bool Release(HVALUE handle);
    void ReleaseAll(std::vector<HVALUE> handles);

    // Whether target is the value of handle or is held (at any depth) by it.
    bool Reaches(HVALUE handle, const Value* target) const;

    // A deep copy of a payload: every element value and list item is cloned (with its quality
    // and timestamp), so that nothing is shared with the source. False when the table runs
    // full; nothing is left behind then.
    bool CopyPayload(const Payload& source, Payload& out);
    // A new handle with a deep copy of the value (data, quality, timestamp); 0 on failure.
    HVALUE Clone(const Value& source);

    uint32_t Live() const { return table_.Live(); }

private:
    // Empties a value whose last reference went (its element handles already taken out) and
    // keeps it for NewValue, or destroys it when enough are kept.
    void Recycle(Value* value);

    static constexpr size_t kMaxSpareValues = 4096;
    // Room a kept value may keep in its vectors; bigger ones are freed.
    static constexpr size_t kMaxSpareRoom = 16;

    StoreLock lock_;
    HandleTable<Value> table_;
    std::vector<std::unique_ptr<Value>> spare_;
};

namespace detail {
// The process's store, built before any code runs (constant initialisation) and never
// destroyed: the union's destructor leaves its member alone.
union StoreHolder {
    constexpr StoreHolder() : store() {}
    ~StoreHolder() {}
    Store store;
};
extern constinit StoreHolder theStore;
} // namespace detail

inline Store& Store::Instance() { return detail::theStore.store; }

} // namespace hv
