// Modbus TCP frames: the MBAP header (transaction identifier, protocol identifier 0, length of
// what follows), the unit identifier as the address field, then the PDU. No checksum.
#pragma once

#include "codec.h"

namespace mbsim {

class MbapCodec : public Codec {
public:
    explicit MbapCodec(bool cms) : cms_(cms) {}
    FramingKind kind() const override { return FramingKind::Mbap; }
    ScanResult Scan(ByteView input, InputEnd end) const override;
    Bytes Encode(const AnswerFrame& answer) const override;

private:
    bool cms_;
};

} // namespace mbsim
