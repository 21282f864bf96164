// Fault rules as given with --fault: what goes wrong with an answer, and for which requests.
//
//   ACTION[@CONDITION[,CONDITION...]]
//
// Actions: silence, delay=MS, corrupt-checksum (also corrupt-crc, corrupt-lrc), noise[=N],
// wrong-slave[=ADDRESS], wrong-function[=CODE], wrong-tid, wrong-length, late, cut=N,
// exception=CODE. Conditions: fc=CODE, slave=ADDRESS, addr=A[-B], skip=N, every=N, count=N.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec.h"

namespace mbsim {

enum class FaultKind {
    Silence,          // no answer (the request is still carried out)
    Delay,            // the answer goes out value ms later
    CorruptChecksum,  // RTU CRC or ASCII LRC wrong
    Noise,            // value bytes of noise before the frame
    WrongSlave,       // the answer names another slave (value, or the next address)
    WrongFunction,    // the answer carries another function code (value, or the next code)
    WrongTransaction, // MBAP: the transaction identifier plus 1
    WrongLength,      // MBAP: the length field plus 1
    Late,             // the answer is held back and goes out just before the next one
    Cut,              // only the first value bytes go out; a TCP connection is then closed
    Exception,        // exception value instead of carrying out the request
};

struct FaultRule {
    FaultKind kind = FaultKind::Silence;
    std::optional<uint32_t> value;
    // Conditions: a request fits when it meets all that are given.
    std::optional<uint8_t> function;
    std::optional<uint16_t> slave;
    std::optional<std::pair<uint32_t, uint32_t>> addresses; // inclusive; fits when the request touches one
    // Of the requests that fit: leave the first skip alone, then take every every-th one, at
    // most count times.
    uint32_t skip = 0;
    uint32_t every = 1;
    std::optional<uint32_t> count;
    std::string text; // as written
};

std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string& error);

// Why the rule cannot work with the framing, or nothing when it can.
std::optional<std::string> FaultFramingConflict(const FaultRule& rule, FramingKind framing);

} // namespace mbsim
