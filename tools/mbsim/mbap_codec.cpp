/*
 * Cuts Modbus TCP requests out of a byte stream and builds the answer frames. Scan reads the
 * six-byte MBAP header and checks its length and protocol fields. It takes the unit identifier, or
 * a long address, through DecodeAddressField and hands back the PDU with its transaction
 * identifier. Encode does the reverse, adding lengthError to the header's length so that a fault
 * can misstate it.
 */
#include "mbap_codec.h"

#include <algorithm>

#include "address_field.h"
#include "function_codes.h"

namespace mbsim {

namespace {

// Transaction identifier, protocol identifier and length, two bytes each; the length counts every
// byte after these six.
constexpr size_t kHeader = 6;
constexpr size_t kMinLength = 2;       // unit identifier and function code
constexpr size_t kMaxLength = 3 + 253; // long address field and the largest PDU

ScanResult Garbage(size_t bytes, const char* reason)
{
    ScanResult r;
    r.kind = ScanResult::Kind::Garbage;
    r.consumed = bytes;
    r.reason = reason;
    return r;
}

} // namespace

ScanResult MbapCodec::Scan(ByteView input, InputEnd end) const
{
    if (input.empty())
        return {};
    const bool final = end == InputEnd::Final;
    if (input.size() < kHeader)
        return final ? Garbage(input.size(), "incomplete header") : ScanResult{};
    const size_t length = BigEndian16(input, 4);
    // A length out of range leaves no way to find the next frame: drop all that is here.
    if (length < kMinLength || length > kMaxLength)
        return Garbage(input.size(), "length field out of range");
    // Example: length 6 (a unit identifier and a 5-byte read request) gives a total of 12, so 12
    // bytes are consumed and any later bytes wait for the next scan.
    const size_t total = kHeader + length;
    if (input.size() < total)
        return final ? Garbage(input.size(), "incomplete frame") : ScanResult{};
    // The length is in range by now, so only this frame's bytes are dropped and the next frame can
    // still be found.
    if (BigEndian16(input, 2) != 0)
        return Garbage(total, "protocol identifier not 0");
    ByteView body = input.subspan(kHeader, length);
    std::optional<DecodedAddress> address = DecodeAddressField(body, cms_);
    // At least one PDU byte, the function code, must follow the address field.
    if (!address || address->length >= body.size())
        return Garbage(total, "frame too short");
    if (body.size() - address->length > fc::kMaxPdu)
        return Garbage(total, "PDU longer than 253 bytes");
    ScanResult r;
    r.kind = ScanResult::Kind::Request;
    r.consumed = total;
    r.request.slave = address->slave;
    r.request.transactionId = BigEndian16(input, 0);
    r.request.pdu.assign(body.begin() + static_cast<long>(address->length), body.end());
    return r;
}

Bytes MbapCodec::Encode(const AnswerFrame& answer) const
{
    Bytes body;
    AppendAddressField(body, answer.slave, cms_);
    body.insert(body.end(), answer.pdu.begin(), answer.pdu.end());
    Bytes frame;
    AppendBigEndian16(frame, answer.transactionId);
    AppendBigEndian16(frame, 0);
    // lengthError is 0, or 1 under the wrong-length fault, which makes the field claim one byte
    // that never arrives.
    AppendBigEndian16(frame, static_cast<uint16_t>(static_cast<int>(body.size()) + answer.lengthError));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace mbsim
