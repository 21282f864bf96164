// A lock that hands itself to waiting threads in the order they asked for it: each caller
// draws a ticket and is let in when its number comes up, so a thread that releases and asks
// again at once queues behind those already waiting instead of overtaking them. The thread
// that holds it may take it again (it counts how often). Usable with std::lock_guard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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

private:
    std::mutex m_;
    std::condition_variable turnChanged_;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
    std::thread::id owner_;
    uint32_t depth_ = 0;
};
