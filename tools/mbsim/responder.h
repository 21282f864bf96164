// Turns each request into what goes back on the channel: carries it out on the addressed
// slave (on every slave for a broadcast, which gets no answer), then lets the fault plan
// change, delay, hold back or drop the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec.h"
#include "data_model.h"
#include "fault_injector.h"
#include "logger.h"

namespace mbsim {

struct Outgoing {
    uint32_t delayMs = 0;
    Bytes bytes;
    bool closeAfter = false; // a connection closes once these bytes are out
};

// What one channel (a serial line, a TCP connection, a UDP peer) keeps between requests.
struct Session {
    std::optional<Outgoing> held; // a late answer waiting for the next one
};

class Responder {
public:
    // cms: 16-bit slave addresses are in use (a wrong slave may then lie above 255).
    Responder(Device& device, const Codec& codec, FaultInjector& faults, const Logger& log, bool cms, uint32_t seed = 1)
        : device_(device), codec_(codec), faults_(faults), log_(log), cms_(cms), noiseState_(seed == 0 ? 1 : seed)
    {
    }

    // In the order they are to go out.
    std::vector<Outgoing> Answer(const RequestFrame& request, Session& session);

private:
    Bytes Noise(uint32_t count, uint8_t avoid);
    AnswerFrame Build(const RequestFrame& request, SlaveData& slave, const FaultPlan& plan);

    Device& device_;
    const Codec& codec_;
    FaultInjector& faults_;
    const Logger& log_;
    bool cms_;
    uint32_t noiseState_;
};

} // namespace mbsim
