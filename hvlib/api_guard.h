// The frame of every C API call: take the store's lock, run the body, and turn any
// exception (out of memory) into the call's failure result, since nothing may be thrown
// across the C interface.
#pragma once

#include "store.h"

#include <mutex>

namespace hv {

template <class Result, class Body> Result Locked(Result failure, Body&& body) noexcept
{
    try {
        Store& store = Store::Instance();
        std::lock_guard<StoreLock> lock(store.Lock());
        return body(store);
    } catch (...) {
        return failure;
    }
}

// As Locked, for a body that works on one value: an unknown handle gives the failure result.
template <class Result, class Body> Result WithValue(HVALUE handle, Result failure, Body&& body) noexcept
{
    return Locked<Result>(failure, [&](Store& store) -> Result {
        Value* value = store.Find(handle);
        if (value == nullptr)
            return failure;
        return body(store, *value);
    });
}

} // namespace hv
