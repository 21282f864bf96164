// ASCII frames: ':' then the address field, the PDU and the LRC as pairs of hexadecimal
// digits, then carriage return and line feed.
#pragma once

#include "codec.h"

namespace mbsim {

class AsciiCodec : public Codec {
public:
    explicit AsciiCodec(bool cms) : cms_(cms) {}
    FramingKind kind() const override { return FramingKind::Ascii; }
    ScanResult Scan(ByteView input, InputEnd end) const override;
    Bytes Encode(const AnswerFrame& answer) const override;

private:
    bool cms_;
};

} // namespace mbsim
