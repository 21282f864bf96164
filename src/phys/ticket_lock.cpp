#include "phys/ticket_lock.h"

#include "platform/futex.h"
#include "platform/process.h"

bool TicketLock::Acquire()
{
    const uint32_t self = platform::CurrentThreadId();
    // Only the holder itself can find its own id here.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return true;
    }
    const uint32_t ticket = nextTicket_.fetch_add(1, std::memory_order_relaxed);
    uint32_t serving = serving_.load(std::memory_order_acquire);
    const bool free = serving == ticket;
    while (serving != ticket) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        // The kernel compares the word before it sleeps: a release in between is not missed.
        platform::FutexWait(serving_, serving);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        serving = serving_.load(std::memory_order_acquire);
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return free;
}

void TicketLock::unlock()
{
    if (depth_ == 0 || --depth_ > 0)
        return;
    owner_.store(0, std::memory_order_relaxed);
    serving_.fetch_add(1, std::memory_order_seq_cst);
    // Every sleeper looks at the number; only the next one goes in.
    if (sleepers_.load(std::memory_order_seq_cst) != 0)
        platform::FutexWakeAll(serving_);
}

bool TicketLock::HasWaiters() const
{
    return nextTicket_.load(std::memory_order_relaxed) - serving_.load(std::memory_order_relaxed) > 1;
}
