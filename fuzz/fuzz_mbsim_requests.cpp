// Arbitrary bytes as what a master sends to mbsim: the first byte picks the framing and
// 16-bit addressing, the second the size of the pieces the bytes arrive in. Every request
// found is carried out and answered, with faults on. Nothing may read past its input, and
// no answer PDU may exceed the protocol's 253 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mbsim/codec.h"
#include "mbsim/executor.h"
#include "mbsim/fault_injector.h"
#include "mbsim/frame_reader.h"
#include "mbsim/map_parser.h"
#include "mbsim/responder.h"

namespace {

using namespace mbsim;

const char* const kMap = "co:*:0-299=1,0,0\n"
                         "di:*:0-99=0,1\n"
                         "ir:*:0-99=7\n"
                         "hr:*:0-149=0x1234\n"
                         "mr:*:0-9=1\n"
                         "file:*:1:0-99=5\n"
                         "file:*:2:9950-9999=6\n";

// Built once; each input works on a copy, so that one input's writes do not reach the next.
const Device& Prototype()
{
    static const Device device = [] {
        Device d;
        MapParser parser;
        std::vector<MapStatement> statements;
        std::string error;
        if (!parser.ParseText(kMap, "map", statements, error) || !parser.Apply(statements, {1, 2, 300}, d, error))
            std::abort();
        return d;
    }();
    return device;
}

const char* const kFaults[] = {"noise=3@every=5",          "wrong-slave@every=7", "late@every=11",
                               "cut=2@every=13",           "delay=5@fc=3",        "exception=4@addr=100-110",
                               "corrupt-checksum@every=17"};

void CheckAnswerPdus(Device& device, const Bytes& pdu)
{
    for (uint16_t slave : device.Addresses()) {
        Bytes answer = Execute(*device.Find(slave), pdu);
        if (answer.empty() || answer.size() > 253)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const FramingKind framing = static_cast<FramingKind>(data[0] % 3);
    const bool cms = (data[0] & 0x80) != 0;
    const size_t piece = 1 + data[1] % 64;
    ByteView input(data + 2, size - 2);

    Device device = Prototype();
    std::string error;
    std::vector<FaultRule> rules;
    for (const char* text : kFaults) {
        auto rule = ParseFaultRule(text, error);
        if (!rule)
            std::abort();
        if (!FaultFramingConflict(*rule, framing))
            rules.push_back(*rule);
    }
    std::unique_ptr<Codec> codec = MakeCodec(framing, cms);
    FaultInjector faults(rules);
    Logger log(false);
    Responder responder(device, *codec, faults, log, cms);
    FrameReader reader(*codec, 1024);
    Session session;

    auto drain = [&](InputEnd end) {
        while (auto r = reader.Next(end)) {
            if (r->kind != ScanResult::Kind::Request)
                continue;
            if (r->request.pdu.empty() || r->request.pdu.size() > 253)
                std::abort();
            CheckAnswerPdus(device, r->request.pdu);
            responder.Answer(r->request, session);
        }
    };
    for (size_t at = 0; at < input.size(); at += piece) {
        reader.Append(input.subspan(at, std::min(piece, input.size() - at)));
        drain(InputEnd::Open);
    }
    drain(InputEnd::Silence);
    drain(InputEnd::Final);
    return 0;
}
