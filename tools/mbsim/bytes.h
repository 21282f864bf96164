// Byte strings and their hexadecimal text, as the simulator logs and parses them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mbsim {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// "01 03 00 0A": two upper-case digits per byte, separated by spaces.
std::string HexText(ByteView bytes);

inline uint16_t BigEndian16(ByteView bytes, size_t at)
{
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline void AppendBigEndian16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

} // namespace mbsim
