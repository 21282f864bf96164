#include "rtu_codec.h"

#include "address_field.h"
#include "checksum.h"
#include "function_codes.h"
#include "request_length.h"

namespace mbsim {

namespace {

constexpr size_t kCrcBytes = 2;
// Address field, function code and a full PDU of the longest form.
constexpr size_t kMaxFrame = 3 + 253 + kCrcBytes;

ScanResult Garbage(size_t bytes, const char* reason)
{
    ScanResult r;
    r.kind = ScanResult::Kind::Garbage;
    r.consumed = bytes;
    r.reason = reason;
    return r;
}

bool CrcMatches(ByteView frame)
{
    if (frame.size() < kCrcBytes)
        return false;
    uint16_t crc = Crc16(frame.first(frame.size() - kCrcBytes));
    return frame[frame.size() - 2] == static_cast<uint8_t>(crc) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace

ScanResult RtuCodec::TakeFrame(ByteView input, size_t length) const
{
    ByteView frame = input.first(length);
    std::optional<DecodedAddress> address = DecodeAddressField(frame, cms_);
    if (!address || address->length + 1 + kCrcBytes > length)
        return Garbage(length, "frame too short");
    if (length - address->length - kCrcBytes > fc::kMaxPdu)
        return Garbage(length, "PDU longer than 253 bytes");
    ScanResult r;
    r.kind = ScanResult::Kind::Request;
    r.consumed = length;
    r.request.slave = address->slave;
    r.request.pdu.assign(frame.begin() + static_cast<long>(address->length), frame.end() - kCrcBytes);
    return r;
}

ScanResult RtuCodec::Scan(ByteView input, InputEnd end) const
{
    if (input.empty())
        return {};
    // Once the line is silent, bytes that make no frame are dropped one at a time, so that a
    // frame behind noise is still found.
    const bool ended = end != InputEnd::Open;
    std::optional<DecodedAddress> address = DecodeAddressField(input, cms_);
    if (!address)
        return ended ? Garbage(1, "incomplete frame") : ScanResult{};
    PduLength pdu = RequestPduLength(input.subspan(address->length));
    switch (pdu.kind) {
    case PduLength::Kind::NeedMore:
        return ended ? Garbage(1, "incomplete frame") : ScanResult{};
    case PduLength::Kind::Unknown:
        // Only the silence after the frame tells where it ends.
        if (input.size() > kMaxFrame)
            return Garbage(1, "frame too long");
        if (!ended)
            return {};
        return CrcMatches(input) ? TakeFrame(input, input.size()) : Garbage(1, "bad CRC");
    case PduLength::Kind::Known:
        break;
    }
    size_t length = address->length + pdu.bytes + kCrcBytes;
    if (input.size() < length)
        return ended ? Garbage(1, "incomplete frame") : ScanResult{};
    if (!CrcMatches(input.first(length)))
        return Garbage(1, "bad CRC"); // look for a frame one byte further on
    return TakeFrame(input, length);
}

Bytes RtuCodec::Encode(const AnswerFrame& answer) const
{
    Bytes frame;
    AppendAddressField(frame, answer.slave, cms_);
    frame.insert(frame.end(), answer.pdu.begin(), answer.pdu.end());
    uint16_t crc = Crc16(frame);
    if (answer.corruptChecksum)
        crc ^= 0xFFFF;
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

} // namespace mbsim
