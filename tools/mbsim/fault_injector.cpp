/*
 * Decides which configured faults hit one request. DescribeRequest takes the slave, the function
 * and, where the function has one, the inclusive address range out of the PDU. Plan tests each
 * rule against these facts and counts the rule's matches. Only the matches chosen by skip, every
 * and count add their effect to one FaultPlan, whose applied list records each fired rule's text.
 * When several rules fire, delays and noise add up, the smallest cut wins, and for the other
 * fields the last rule that sets them decides.
 */
#include "fault_injector.h"

#include <algorithm>

#include "function_codes.h"

namespace mbsim {

namespace {

std::optional<std::pair<uint32_t, uint32_t>> Span(ByteView pdu, size_t at, bool withQuantity)
{
    // Gives no range when the PDU is too short. A zero quantity gives the start alone, and sums
    // are done in 32 bits. For example, start 100 and quantity 10 give 100..109.
    if (pdu.size() < at + (withQuantity ? 4 : 2))
        return std::nullopt;
    uint32_t first = BigEndian16(pdu, at);
    uint32_t quantity = withQuantity ? BigEndian16(pdu, at + 2) : 1;
    return std::make_pair(first, first + (quantity == 0 ? 0 : quantity - 1));
}

// A field the rule leaves unset matches anything. A rule with a range needs a request range that
// overlaps it by at least one address, so rule 100..109 fits request 105..120.
bool Fits(const FaultRule& rule, const RequestFacts& request)
{
    if (rule.function && *rule.function != request.function)
        return false;
    if (rule.slave && *rule.slave != request.slave)
        return false;
    if (rule.addresses) {
        if (!request.addresses)
            return false;
        if (request.addresses->second < rule.addresses->first || request.addresses->first > rule.addresses->second)
            return false;
    }
    return true;
}

void Apply(const FaultRule& rule, FaultPlan& plan)
{
    // A rule without a value counts as 0 for delay, noise, cut and exception.
    const uint32_t value = rule.value.value_or(0);
    switch (rule.kind) {
    case FaultKind::Silence:
        plan.silence = true;
        break;
    case FaultKind::Delay:
        plan.delayMs += value;
        break;
    case FaultKind::CorruptChecksum:
        plan.corruptChecksum = true;
        break;
    case FaultKind::Noise:
        plan.noiseBytes += value;
        break;
    case FaultKind::WrongSlave:
        plan.wrongSlave = true;
        if (rule.value)
            plan.slave = static_cast<uint16_t>(value);
        break;
    case FaultKind::WrongFunction:
        plan.wrongFunction = true;
        if (rule.value)
            plan.function = static_cast<uint8_t>(value);
        break;
    case FaultKind::WrongTransaction:
        plan.wrongTransaction = true;
        break;
    case FaultKind::WrongLength:
        plan.wrongLength = true;
        break;
    case FaultKind::Late:
        plan.late = true;
        break;
    case FaultKind::Cut:
        // The first cut seeds the plan with its own value, and after that the smallest byte count
        // wins.
        plan.cutAfter = std::min(plan.cutAfter.value_or(value), value);
        break;
    case FaultKind::Exception:
        plan.exception = static_cast<uint8_t>(value);
        break;
    }
    plan.applied.push_back(rule.text);
}

} // namespace

RequestFacts DescribeRequest(uint16_t slave, ByteView pdu)
{
    RequestFacts facts;
    facts.slave = slave;
    if (pdu.empty())
        return facts;
    facts.function = pdu[0];
    switch (pdu[0]) {
    case fc::kReadCoils:
    case fc::kReadDiscreteInputs:
    case fc::kReadHoldingRegisters:
    case fc::kReadInputRegisters:
    case fc::kWriteMultipleCoils:
    case fc::kWriteMultipleRegisters:
        facts.addresses = Span(pdu, 1, true);
        break;
    case fc::kWriteSingleCoil:
    case fc::kWriteSingleRegister:
        facts.addresses = Span(pdu, 1, false);
        break;
    case fc::kReadFileRecord:
    case fc::kWriteFileRecord:
        facts.addresses = Span(pdu, 5, true); // record number and length of the first reference
        break;
    case fc::kMeter:
        if (pdu.size() > 1 && pdu[1] == fc::kMeterReadRegisters)
            facts.addresses = Span(pdu, 2, true);
        break;
    default:
        break;
    }
    return facts;
}

FaultPlan FaultInjector::Plan(const RequestFacts& request)
{
    FaultPlan plan;
    for (size_t i = 0; i < rules_.size(); ++i) {
        const FaultRule& rule = rules_[i];
        if (!Fits(rule, request))
            continue;
        // Every fitting request is counted, whether or not the rule then fires.
        const uint64_t nth = ++fits_[i];
        // For example, with skip 2 and every 3, matches 1 and 2 are skipped, match 3 gives (3 - 2)
        // % 3 = 1, and the rule fires at 5, 8 and 11.
        if (nth <= rule.skip || (nth - rule.skip) % rule.every != 0)
            continue;
        // With count 2, that example fires only at 5 and 8, because at 11 (11 - 2) / 3 = 3 is more
        // than 2.
        if (rule.count && (nth - rule.skip) / rule.every > *rule.count)
            continue;
        Apply(rule, plan);
    }
    return plan;
}

} // namespace mbsim
