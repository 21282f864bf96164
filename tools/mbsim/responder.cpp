/*
 * Decides what goes back for each request. Answer executes a broadcast on every served slave and
 * sends nothing back, and it ignores requests for slaves that are not served. For any other
 * request it asks the fault injector for a plan. Build executes the request or puts the planned
 * exception in its place, then alters the address, code and transaction. Answer encodes the frame,
 * cuts it, prefixes noise, and then delays, drops or holds it in the Session, where a held answer
 * leaves with the next one.
 */
#include "responder.h"

#include <algorithm>

#include "executor.h"
#include "function_codes.h"

namespace mbsim {

namespace {

std::string Describe(const RequestFrame& request, FramingKind framing)
{
    std::string text = "slave " + std::to_string(request.slave);
    if (framing == FramingKind::Mbap)
        text += " tid " + std::to_string(request.transactionId);
    return text + ": " + HexText(request.pdu);
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

uint16_t NextSlave(uint16_t slave, bool cms)
{
    const uint32_t top = cms ? 65535 : 255;
    // The top address wraps back to 1: 255 becomes 1 without cms, and 65535 becomes 1 with it.
    return static_cast<uint16_t>(slave >= top ? 1 : slave + 1);
}

} // namespace

Bytes Responder::Noise(uint32_t count, uint8_t avoid)
{
    // Bytes that cannot be taken for the start of a frame: not the answer's first byte, not
    // ':' (ASCII start) and not FFh (the long address escape).
    Bytes noise;
    while (noise.size() < count) {
        // A linear congruential step over the 32-bit state; bits 16 to 23 give each byte, and a
        // refused byte is simply drawn again.
        noiseState_ = noiseState_ * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(noiseState_ >> 16);
        if (b != avoid && b != ':' && b != 0xFF)
            noise.push_back(b);
    }
    return noise;
}

AnswerFrame Responder::Build(const RequestFrame& request, SlaveData& slave, const FaultPlan& plan)
{
    AnswerFrame answer;
    const uint8_t function = request.pdu.empty() ? 0 : request.pdu[0];
    // A planned exception takes the place of execution, so the slave's data stays unchanged.
    answer.pdu = plan.exception ? ExceptionPdu(function, *plan.exception) : Execute(slave, request.pdu);
    answer.slave = request.slave;
    if (plan.wrongSlave)
        answer.slave = plan.slave.value_or(NextSlave(request.slave, cms_));
    if (plan.wrongFunction && !answer.pdu.empty()) {
        uint8_t code = answer.pdu[0];
        // The default wrong code keeps the exception bit and adds one to the low seven bits: 03h
        // becomes 04h, and 83h becomes 84h.
        answer.pdu[0] = plan.function.value_or(static_cast<uint8_t>((code & fc::kExceptionBit) | ((code + 1) & 0x7F)));
    }
    // The sum wraps in uint16_t, so 65535 plus one becomes 0.
    answer.transactionId = static_cast<uint16_t>(request.transactionId + (plan.wrongTransaction ? 1 : 0));
    answer.corruptChecksum = plan.corruptChecksum;
    answer.lengthError = plan.wrongLength ? 1 : 0;
    return answer;
}

std::vector<Outgoing> Responder::Answer(const RequestFrame& request, Session& session)
{
    const FramingKind framing = codec_.kind();
    if (request.slave == 0) {
        for (uint16_t address : device_.Addresses())
            Execute(*device_.Find(address), request.pdu);
        log_.Line("broadcast " + Describe(request, framing) + " (carried out, not answered)");
        return {};
    }
    SlaveData* slave = device_.Find(request.slave);
    if (slave == nullptr) {
        log_.Line("request for " + Describe(request, framing) + " (slave not served, no answer)");
        return {};
    }
    log_.Line("request " + Describe(request, framing));
    // The plan is asked for only when an answer will be built; broadcasts and requests for
    // unserved slaves never consult it.
    FaultPlan plan = faults_.Plan(DescribeRequest(request.slave, request.pdu));
    AnswerFrame answer = Build(request, *slave, plan);
    log_.Line("answer slave " + std::to_string(answer.slave) + ": " + HexText(answer.pdu));
    if (!plan.applied.empty())
        log_.Line("fault " + Joined(plan.applied));

    Outgoing out;
    out.delayMs = plan.delayMs;
    out.bytes = codec_.Encode(answer);
    // The cut comes after encoding, so cutAfter counts frame bytes; closeAfter is set whenever a
    // cut was planned, even when the frame was already shorter.
    if (plan.cutAfter && *plan.cutAfter < out.bytes.size())
        out.bytes.resize(*plan.cutAfter);
    out.closeAfter = plan.cutAfter.has_value();
    if (plan.noiseBytes > 0) {
        // Noise goes in front after the cut, so it is never cut off.
        Bytes noise = Noise(plan.noiseBytes, out.bytes.empty() ? 0 : out.bytes[0]);
        out.bytes.insert(out.bytes.begin(), noise.begin(), noise.end());
    }

    std::vector<Outgoing> sending;
    if (session.held) {
        // The late answer of an earlier request goes out when this one's answer would.
        Outgoing late = std::move(*session.held);
        session.held.reset();
        late.delayMs = out.delayMs;
        sending.push_back(std::move(late));
    }
    // A silenced answer still lets an earlier held answer go out.
    if (plan.silence)
        return sending;
    if (plan.late) {
        // Any earlier held answer was already moved into sending above, so a session holds at most
        // one answer.
        session.held = std::move(out);
        return sending;
    }
    sending.push_back(std::move(out));
    return sending;
}

} // namespace mbsim
