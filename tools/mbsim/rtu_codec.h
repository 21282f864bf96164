// RTU frames: address field, PDU, CRC-16 low byte first. A request ends where its function's
// layout says; for a function of unknown layout, where the line falls silent.
#pragma once

#include "codec.h"

namespace mbsim {

class RtuCodec : public Codec {
public:
    explicit RtuCodec(bool cms) : cms_(cms) {}
    FramingKind kind() const override { return FramingKind::Rtu; }
    ScanResult Scan(ByteView input, InputEnd end) const override;
    Bytes Encode(const AnswerFrame& answer) const override;

private:
    ScanResult TakeFrame(ByteView input, size_t length) const;
    bool cms_;
};

} // namespace mbsim
