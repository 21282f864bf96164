/*
 * Converts between numbers and BCD patterns by way of printf text. Decoding prints the pattern as
 * hexadecimal and reads the leading decimal digits. Encoding prints the value in decimal and reads
 * each character back as one hexadecimal digit.
 */
#include "types/bcd.h"

#include <cstdio>
#include <cstring>

namespace DriverDataTypes {

uint32_t BcdDecode(uint64_t pattern, int32_t size)
{
    char text[24];
    // Example: pattern 0x0905 with size 2 prints "0905", which reads as 905.
    std::snprintf(text, sizeof text, size == 2 ? "%02llX" : "%04llX", static_cast<unsigned long long>(pattern));
    uint32_t value = 0;
    // Eight digits at most come from a 4-byte pattern, so the number fits.
    for (size_t i = 0; i < 8 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return value;
}

bool BcdEncode(int32_t value, int32_t size, uint64_t& pattern, int& textLength)
{
    char text[16];
    if (size == 2)
        std::snprintf(text, sizeof text, "%04d", static_cast<int>(static_cast<int16_t>(value)));
    else
        std::snprintf(text, sizeof text, "%08d", static_cast<int>(value));
    textLength = static_cast<int>(std::strlen(text));
    // Example: size 2 and 12345 print five characters, which are rejected. -5 prints "-005", four
    // characters, which are accepted; the '-' is skipped below, so the pattern is 0x005.
    if (textLength > (size == 2 ? 4 : 8))
        return false;
    pattern = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned digit;
        if (*c >= '0' && *c <= '9')
            digit = static_cast<unsigned>(*c - '0');
        else if (*c >= 'A' && *c <= 'F')
            digit = static_cast<unsigned>(*c - 'A' + 10);
        else if (*c >= 'a' && *c <= 'f')
            digit = static_cast<unsigned>(*c - 'a' + 10);
        else
            continue;
        pattern = (pattern << 4) | digit;
    }
    return true;
}

} // namespace DriverDataTypes
