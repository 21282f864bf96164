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

// The direct path of a call that its common case finishes quickly, for calls that are made
// very often (the element accessors). Its shape keeps it free of any call frame:
//
//     if (lock.try_lock()) {
//         Value* value = store.Find(handle);
//         const int result = value != nullptr ? <direct body> : kTakeFullPath;
//         const bool wake = lock.ReleaseNeedsWake();
//         if (result != kTakeFullPath)
//             return wake ? WakeAndReturn(result) : result;
//         return <full path>(..., wake);
//     }
//     return <full path>(..., false);
//
// The direct body gives the call's result, or kTakeFullPath (having changed nothing) for a
// case it does not handle; the full path (WakeThen first) then takes the lock by WithValue,
// waiting if need be, and decides from scratch. The direct body must not throw.
constexpr int kTakeFullPath = -1;

// Wakes the thread that sleeps on the store's lock, which the caller let go of.
[[gnu::noinline, gnu::cold]] inline int WakeAndReturn(int result)
{
    Store::Instance().Lock().Wake();
    return result;
}
inline void WakeThen(bool wake)
{
    if (wake)
        Store::Instance().Lock().Wake();
}

} // namespace hv
