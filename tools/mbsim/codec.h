// What every framing (RTU, ASCII, MBAP) offers the rest of the simulator: finding the
// requests in the bytes received, and wrapping an answer into a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"

namespace mbsim {

enum class FramingKind { Rtu, Ascii, Mbap };

const char* FramingName(FramingKind kind);

// A request as the framing delivers it: the slave address and the PDU (function code first).
struct RequestFrame {
    uint16_t slave = 0;
    Bytes pdu;
    uint16_t transactionId = 0; // MBAP only
};

// An answer to wrap into a frame. The two flags let the fault injector break the frame the
// way only the framing knows how.
struct AnswerFrame {
    uint16_t slave = 0;
    Bytes pdu;
    uint16_t transactionId = 0;   // MBAP only
    bool corruptChecksum = false; // RTU and ASCII
    int lengthError = 0;          // MBAP: added to the length field
};

// How the bytes handed to Scan end.
enum class InputEnd {
    Open,    // more bytes may follow at any time
    Silence, // the line has been quiet for the inter-frame gap (streams)
    Final,   // nothing will be added (the end of a datagram)
};

struct ScanResult {
    enum class Kind { NeedMore, Request, Garbage };
    Kind kind = Kind::NeedMore;
    size_t consumed = 0; // bytes taken from the front of the input (Request, Garbage)
    RequestFrame request;
    std::string reason; // why the bytes are garbage
};

class Codec {
public:
    virtual ~Codec() = default;
    virtual FramingKind kind() const = 0;
    // Looks at the front of the input for one request. Never reads past the input.
    virtual ScanResult Scan(ByteView input, InputEnd end) const = 0;
    virtual Bytes Encode(const AnswerFrame& answer) const = 0;
};

std::unique_ptr<Codec> MakeCodec(FramingKind kind, bool cms);

} // namespace mbsim
