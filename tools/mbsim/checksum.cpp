/*
 * Computes both frame checksums straight from their definitions, with no lookup table.
 */
#include "checksum.h"

namespace mbsim {

uint16_t Crc16(ByteView bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

uint8_t Lrc(ByteView bytes)
{
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    // Negating makes the bytes plus the LRC sum to zero: 01 03 sums to 04 and gives FC.
    return static_cast<uint8_t>(-sum);
}

} // namespace mbsim
