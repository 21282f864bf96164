/*
 * Busy-waits on a condition within a time budget, and counts the processors in this thread's
 * affinity set once, keeping the count for the life of the process. SpinUntil checks done() after
 * each pause hint and yields the processor after every 16 checks.
 */
#include "platform/spin_wait.h"

#include <sched.h>

#include "platform/clock.h"

namespace platform {
namespace {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

unsigned CountProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed affinity query counts as one processor, which turns spinning off in SpinUntil.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

} // namespace

unsigned UsableProcessorCount()
{
    static const unsigned count = CountProcessors();
    return count;
}

bool SpinUntil(const std::function<bool()>& done, uint64_t budgetNs)
{
    if (done())
        return true;
    if (UsableProcessorCount() < 2 || budgetNs == 0)
        return false;
    const uint64_t start = MonotonicNs();
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            CpuRelax();
            if (done())
                return true;
        }
        // Another thread that is ready to run on this processor (perhaps the one being
        // waited for) gets it first.
        sched_yield();
        if (done())
            return true;
        // The budget is checked only after 16 checks and a yield, so a wait can overrun it by
        // about that much.
        if (MonotonicNs() - start >= budgetNs)
            return false;
    }
}

} // namespace platform
