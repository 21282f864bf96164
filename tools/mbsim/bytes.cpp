/*
 * Writes each byte as two upper-case hex digits, high nibble first, with a space only between
 * bytes; empty input gives an empty text.
 */
#include "bytes.h"

namespace mbsim {

std::string HexText(ByteView bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        if (!text.empty())
            text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

} // namespace mbsim
