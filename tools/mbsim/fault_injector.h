// Decides, request by request, which fault rules apply, and keeps each rule's count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "fault_rules.h"

namespace mbsim {

// What the rules look at in a request.
struct RequestFacts {
    uint16_t slave = 0;
    uint8_t function = 0;
    std::optional<std::pair<uint32_t, uint32_t>> addresses; // first and last address (or record) touched
};

RequestFacts DescribeRequest(uint16_t slave, ByteView pdu);

// The faults that apply to one answer; rules that apply together add up.
struct FaultPlan {
    bool silence = false;
    uint32_t delayMs = 0;
    bool corruptChecksum = false;
    uint32_t noiseBytes = 0;
    bool wrongSlave = false;
    std::optional<uint16_t> slave;
    bool wrongFunction = false;
    std::optional<uint8_t> function;
    bool wrongTransaction = false;
    bool wrongLength = false;
    bool late = false;
    std::optional<uint32_t> cutAfter;
    std::optional<uint8_t> exception;
    std::vector<std::string> applied; // the rules, as written
};

class FaultInjector {
public:
    FaultInjector() = default;
    explicit FaultInjector(std::vector<FaultRule> rules) : rules_(std::move(rules)), fits_(rules_.size(), 0) {}

    FaultPlan Plan(const RequestFacts& request);

private:
    std::vector<FaultRule> rules_;
    std::vector<uint64_t> fits_; // requests that fitted each rule so far
};

} // namespace mbsim
