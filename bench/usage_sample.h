// What a process has used so far: wall time, processor time (user and system, all threads)
// and context switches, read with getrusage; and its resident memory and thread count from
// /proc/self/status.
#pragma once

#include <cstdint>

namespace bench {

struct Usage {
    int64_t wallNs = 0;
    int64_t userNs = 0;
    int64_t systemNs = 0;
    int64_t voluntarySwitches = 0;
    int64_t involuntarySwitches = 0;

    int64_t cpuNs() const { return userNs + systemNs; }
    int64_t switches() const { return voluntarySwitches + involuntarySwitches; }
};

// The calling process's usage now (wall time on the monotonic clock).
Usage SampleUsage();

// What was used between two samples.
Usage operator-(const Usage& later, const Usage& earlier);

struct ProcessStatus {
    int64_t residentKb = -1; // VmRSS
    int threads = -1;        // Threads
};

// The calling process's resident memory and thread count; -1 where /proc cannot be read.
ProcessStatus ReadProcessStatus();

} // namespace bench
