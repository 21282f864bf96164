// The system calls of a client process (every thread) per transaction. With perf, the client
// runs under `perf stat` on the system-call tracepoints with the counting switched on and off
// by the client itself around its measured reads; without it, under `strace -f -c` twice, with
// different numbers of reads, and the difference leaves out start-up and connection.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct SyscallCount {
    std::string tool;                   // "perf" or "strace"; empty when neither could count
    double total = 0;                   // every system call
    std::map<std::string, double> each; // by name (perf: the names it was asked for)
};

// client: the client mode's command line without "--reads"; reads: the transactions of the
// counted run (strace: of the longer run, the shorter has a quarter of them).
SyscallCount CountPerTransaction(const std::vector<std::string>& client, long reads);

} // namespace bench
