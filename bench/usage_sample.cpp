/*
 * Samples this process's steady clock, CPU time and context switches, and subtracts one sample
 * from another to cover a span. Also reads resident memory and thread count from
 * /proc/self/status.
 */
#include "usage_sample.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

namespace {

// tv_sec is widened to 64 bits before being multiplied by 1e9.
int64_t Nanoseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_usec * 1000; }

} // namespace

Usage SampleUsage()
{
    Usage u;
    u.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    rusage r{};
    // If getrusage fails, the CPU and switch fields keep their initial values, while wallNs is
    // still set.
    if (getrusage(RUSAGE_SELF, &r) == 0) {
        u.userNs = Nanoseconds(r.ru_utime);
        u.systemNs = Nanoseconds(r.ru_stime);
        u.voluntarySwitches = r.ru_nvcsw;
        u.involuntarySwitches = r.ru_nivcsw;
    }
    return u;
}

Usage operator-(const Usage& later, const Usage& earlier)
{
    // The brace list follows Usage's field order: wall, user, system, voluntary, involuntary.
    return Usage{later.wallNs - earlier.wallNs, later.userNs - earlier.userNs, later.systemNs - earlier.systemNs,
                 later.voluntarySwitches - earlier.voluntarySwitches,
                 later.involuntarySwitches - earlier.involuntarySwitches};
}

ProcessStatus ReadProcessStatus()
{
    ProcessStatus status;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // strtoll skips the spaces after the label and stops at " kB". A line that is missing
        // leaves its field unchanged.
        if (line.rfind("VmRSS:", 0) == 0)
            status.residentKb = std::strtoll(line.c_str() + 6, nullptr, 10);
        else if (line.rfind("Threads:", 0) == 0)
            status.threads = static_cast<int>(std::strtol(line.c_str() + 8, nullptr, 10));
    }
    return status;
}

} // namespace bench
