// The cases timed per transaction: both sides in processes of their own, kept connected, asked
// for batches of reads in turn (the side that goes first changes every round).
#pragma once

#include "cases.h"

namespace bench {

// A 1-register TCP read from a slave that answers after a millisecond, as a device does.
bool RunSlowDevice(const Options& options, Results& results);
// 1 and 125 registers over TCP on loopback, unpinned and on one processor.
bool RunLoopback(const Options& options, int registers, Results& results);
// A 1-register TCP read that the slave answers with an exception, on loopback, unpinned.
bool RunException(const Options& options, Results& results);
// A 1-register RTU read on a pseudo-terminal pair (each side has a line and slave of its own),
// unpinned and on one processor.
bool RunRtu(const Options& options, Results& results);

} // namespace bench
