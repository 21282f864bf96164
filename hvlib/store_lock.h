// The store's lock: one atomic word. Taking it when nobody holds it is a single
// compare-and-swap and letting it go a single decrement; a thread that finds it held sleeps on
// the word in the kernel (a futex, without spinning or yielding first) and is woken by the
// holder when it lets go. Every C API call
// takes it once, so the uncontended path is what most calls pay.
#pragma once

#include <atomic>

namespace hv {

class StoreLock {
public:
    void lock()
    {
        int expected = kFree;
        if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // Marked as wanted, so that the holder wakes a sleeper when it lets go.
        while (state_.exchange(kWanted, std::memory_order_acquire) != kFree)
            SleepWhileWanted();
    }
    // Takes the lock only when nobody holds it.
    bool try_lock()
    {
        int expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock()
    {
        if (ReleaseNeedsWake())
            Wake();
    }
    // unlock in two steps, for a caller that wants the wake in a call of its own (see
    // api_guard.h): lets go and tells whether a thread sleeps on the lock, which the caller
    // must then wake. Uncontended, one decrement from held to free; from wanted the decrement
    // leaves it held for the moment, and the store of free that follows lets it go.
    bool ReleaseNeedsWake()
    {
        if (state_.fetch_sub(1, std::memory_order_release) == kHeld)
            return false;
        state_.store(kFree, std::memory_order_release);
        return true;
    }
    // Wakes one thread asleep on the lock.
    [[gnu::noinline, gnu::cold]] void Wake();

private:
    // Sleeps until woken, unless the word no longer says wanted.
    [[gnu::noinline]] void SleepWhileWanted();

    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kWanted = 2;
    std::atomic<int> state_{kFree};
};

} // namespace hv
