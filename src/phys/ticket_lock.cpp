#include "phys/ticket_lock.h"

bool TicketLock::Acquire()
{
    std::unique_lock<std::mutex> guard(m_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    const uint64_t ticket = nextTicket_++;
    const bool free = serving_ == ticket;
    turnChanged_.wait(guard, [&] { return serving_ == ticket; });
    owner_ = self;
    depth_ = 1;
    return free;
}

void TicketLock::unlock()
{
    std::lock_guard<std::mutex> guard(m_);
    if (depth_ == 0 || --depth_ > 0)
        return;
    owner_ = std::thread::id();
    ++serving_;
    // Every waiter looks at the number; only the next one goes in.
    turnChanged_.notify_all();
}
