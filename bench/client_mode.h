// The client side of the benchmark, run in a process of its own (this program started again).
//
//   --client SIDE tcp PORT REGS        serves batch commands: a line "N" runs N reads and
//   --client SIDE rtu DEVICE REGS      answers "wall_ns user_ns system_ns vcsw ivcsw failed"
//   ... --address A                    reads from address A (0 by default)
//   ... --expect-failure               the reads must fail (an address the slave refuses);
//                                      "failed" counts those that did not
//   ... --reads N                      runs N reads after the warm-up and ends (for counting
//                                      instructions or system calls of the whole process)
//   ... --reads N --perf-control CONTROL ACK
//                                      the same, telling perf through the two FIFOs to count
//                                      the N reads alone
//   --many SIDE CHANNELS PORT SECONDS  the many-channel case (see many_channels.h)
//
// SIDE is "driver" or "libmodbus".
#pragma once

namespace bench {

// Runs the client mode named by argv[1]; the exit code.
int RunClientMode(int argc, char** argv);

} // namespace bench
