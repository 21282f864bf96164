// The cases that count instead of time: system calls per transaction (perf or strace) and
// instructions per transaction (valgrind's callgrind). Each runs the client alone twice, with
// different numbers of reads; the difference leaves out start-up, connection and warm-up.
#pragma once

#include "cases.h"

namespace bench {

// RTU on a pseudo-terminal and TCP on loopback, 1 register, unpinned and on one processor.
bool RunSyscalls(const Options& options, Results& results);
// 1 and 125 registers over TCP, on one processor.
bool RunInstructions(const Options& options, Results& results);

} // namespace bench
