// A lock that hands itself to waiting threads in the order they asked for it: each caller
// draws a ticket and is let in when its number comes up, so a thread that releases and asks
// again at once queues behind those already waiting instead of overtaking them. The thread
// that holds it may take it again (it counts how often). Usable with std::lock_guard.
//
// Taking a free lock and giving it back are one atomic operation each; only a thread that
// must wait sleeps in the kernel, and only then does the release make a system call.
#pragma once

#include <atomic>
#include <cstdint>

class TicketLock {
public:
    TicketLock() = default;
    TicketLock(const TicketLock&) = delete;
    TicketLock& operator=(const TicketLock&) = delete;

    // Waits until every thread that asked before has had its turn and released it. The wait
    // is as long as theirs: each holder's work must itself be bounded.
    void lock() { Acquire(); }
    void unlock();
    // lock, telling whether the lock was free at once (true) or had to be waited for.
    bool Acquire();
    // True while some thread other than the holder waits for its turn.
    bool HasWaiters() const;

private:
    std::atomic<uint32_t> nextTicket_{0};
    std::atomic<uint32_t> serving_{0};
    // Threads asleep on serving_: the release wakes them only when there are any.
    std::atomic<uint32_t> sleepers_{0};
    // The holder's thread id (0 when free) and how often it took the lock; both are written by
    // the holder only.
    std::atomic<uint32_t> owner_{0};
    uint32_t depth_ = 0;
};
