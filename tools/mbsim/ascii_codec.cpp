/*
 * Finds and checks ASCII requests at the front of the received bytes and writes answers in the
 * same form. Scan decodes the hex pairs into address, PDU and LRC using DecodeAddressField and
 * Lrc; Encode builds the body with AppendAddressField and Lrc before turning it into hex. The cms
 * flag given at construction picks the address form in both directions.
 */
#include "ascii_codec.h"

#include <algorithm>

#include "address_field.h"
#include "checksum.h"
#include "function_codes.h"

namespace mbsim {

namespace {

constexpr uint8_t kStart = ':';
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
// ':' + 2 x (3 address bytes + 253 PDU bytes + LRC) + CR LF.
constexpr size_t kMaxFrame = 1 + 2 * (3 + 253 + 1) + 2;

ScanResult Garbage(size_t bytes, const char* reason)
{
    ScanResult r;
    r.kind = ScanResult::Kind::Garbage;
    r.consumed = bytes;
    r.reason = reason;
    return r;
}

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendHex(Bytes& out, uint8_t b)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out.push_back(static_cast<uint8_t>(kDigits[b >> 4]));
    out.push_back(static_cast<uint8_t>(kDigits[b & 0x0F]));
}

} // namespace

ScanResult AsciiCodec::Scan(ByteView input, InputEnd end) const
{
    if (input.empty())
        return {};
    auto start = std::find(input.begin(), input.end(), kStart);
    // Everything before the first ':' is discarded as one garbage result, so the next call starts
    // at the colon.
    if (start != input.begin())
        return Garbage(static_cast<size_t>(start - input.begin()), "no ':' before it");
    // From here input[0] is ':'. A second ':' before the end starts the frame anew.
    size_t cr = 1;
    while (cr < input.size() && input[cr] != kCr && input[cr] != kStart)
        ++cr;
    if (cr < input.size() && input[cr] == kStart)
        return Garbage(cr, "frame cut short by ':'");
    // No CR yet, or a CR as the last byte: wait for more unless the bytes already exceed the
    // longest frame or the input is Final; Silence waits like Open.
    if (cr + 1 >= input.size()) {
        if (input.size() > kMaxFrame)
            return Garbage(input.size(), "frame too long");
        return end == InputEnd::Final ? Garbage(input.size(), "incomplete frame") : ScanResult{};
    }
    const size_t consumed = cr + 2;
    if (input[cr + 1] != kLf)
        return Garbage(consumed, "carriage return without line feed");
    const size_t digits = cr - 1;
    // Six digits is the shortest frame: a one-byte address, the function code and the LRC.
    if (digits % 2 != 0 || digits < 6 || cr > kMaxFrame)
        return Garbage(consumed, "bad number of digits");
    Bytes decoded;
    decoded.reserve(digits / 2);
    for (size_t i = 1; i < cr; i += 2) {
        int high = HexDigit(input[i]);
        int low = HexDigit(input[i + 1]);
        if (high < 0 || low < 0)
            return Garbage(consumed, "not a hexadecimal digit");
        decoded.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    // The last decoded byte is the LRC, taken over all the bytes before it.
    ByteView body(decoded.data(), decoded.size() - 1);
    if (Lrc(body) != decoded.back())
        return Garbage(consumed, "bad LRC");
    std::optional<DecodedAddress> address = DecodeAddressField(body, cms_);
    // The address must leave at least one PDU byte.
    if (!address || address->length >= body.size())
        return Garbage(consumed, "frame too short");
    if (body.size() - address->length > fc::kMaxPdu)
        return Garbage(consumed, "PDU longer than 253 bytes");
    ScanResult r;
    r.kind = ScanResult::Kind::Request;
    r.consumed = consumed;
    r.request.slave = address->slave;
    r.request.pdu.assign(body.begin() + static_cast<long>(address->length), body.end());
    return r;
}

Bytes AsciiCodec::Encode(const AnswerFrame& answer) const
{
    Bytes body;
    AppendAddressField(body, answer.slave, cms_);
    body.insert(body.end(), answer.pdu.begin(), answer.pdu.end());
    uint8_t lrc = Lrc(body);
    // Adding 1 puts the LRC off by one, so the receiver sees a bad checksum.
    if (answer.corruptChecksum)
        lrc = static_cast<uint8_t>(lrc + 1);
    body.push_back(lrc);
    Bytes frame{kStart};
    for (uint8_t b : body)
        AppendHex(frame, b);
    frame.push_back(kCr);
    frame.push_back(kLf);
    return frame;
}

} // namespace mbsim
