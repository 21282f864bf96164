/*
 * Reads and writes the address field; with cms, FFh is reserved as the escape, so address 255
 * itself also takes the three-byte form.
 */
#include "address_field.h"

namespace mbsim {

constexpr uint8_t kLongAddressEscape = 0xFF;

std::optional<DecodedAddress> DecodeAddressField(ByteView bytes, bool cms)
{
    if (bytes.empty())
        return std::nullopt;
    if (!cms || bytes[0] != kLongAddressEscape)
        return DecodedAddress{bytes[0], 1};
    // An escape without both address bytes yields nothing.
    if (bytes.size() < 3)
        return std::nullopt;
    return DecodedAddress{BigEndian16(bytes, 1), 3};
}

void AppendAddressField(Bytes& out, uint16_t slave, bool cms)
{
    if (cms && slave >= kLongAddressEscape) {
        out.push_back(kLongAddressEscape);
        AppendBigEndian16(out, slave);
        return;
    }
    out.push_back(static_cast<uint8_t>(slave));
}

} // namespace mbsim
