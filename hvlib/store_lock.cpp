#include "store_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

static_assert(sizeof(std::atomic<int>) == sizeof(int), "the lock word is a plain 32-bit futex word");

void StoreLock::SleepWhileWanted()
{
    // The kernel checks the word before sleeping: a release in between is not missed.
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, kWanted, nullptr, nullptr, 0);
}

void StoreLock::Wake() { syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

} // namespace hv
