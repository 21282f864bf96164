// The slave address field that starts every frame: one byte, or with 16-bit addressing
// (--cms) the escape byte FFh followed by the address, high byte first.
#pragma once

#include <cstdint>
#include <optional>

#include "bytes.h"

namespace mbsim {

struct DecodedAddress {
    uint16_t slave = 0;
    size_t length = 0; // bytes of the field
};

// Nothing when the bytes end inside the field.
std::optional<DecodedAddress> DecodeAddressField(ByteView bytes, bool cms);

// With cms, addresses from 255 up take the three-byte form; the others are one byte.
void AppendAddressField(Bytes& out, uint16_t slave, bool cms);

} // namespace mbsim
