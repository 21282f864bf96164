// The many-channel case, run in a client process of its own: CHANNELS channels to one TCP
// slave, each with one host thread reading one register in a loop.
//
// The driver's channels are each a driver object of their own (drvCreateDriverInstance,
// settings, StartComm), as a host makes them; libmodbus's each a modbus_t. One channel is
// started, read and stopped before anything is measured, so that what the library sets up
// once per process is not counted per channel.
//
// Prints one line of "name=value" pairs:
//   start_ms       the start calls of all channels, one after the other
//   ready_ms       from the first start until every channel has answered its first read
//   base_kb, base_threads      before the channels start
//   idle_kb, idle_threads      once all are started and have answered, no host thread running
//   reads, wall_ns, cpu_ns, switches, failed   the reading phase (SECONDS long)
//   stopped_kb, stopped_threads    right after every channel is stopped and let go
//   settled_kb, settled_threads    half a second later
#pragma once

#include <cstdint>
#include <string>

namespace bench {

int RunManyChannels(const std::string& side, int channels, uint16_t port, double seconds);

} // namespace bench
