/*
 * Computes the Modbus CRC-16 and the 8-bit LRC. Two 256-entry tables, built at compile time by
 * running the bitwise A001h division once for each byte value, let Crc16 fold in each input byte
 * with one lookup instead of eight shift steps.
 */
#include "modbus/crc.h"

#include <array>

namespace ModbusLayer {
namespace {

// The usual pair of tables: the high and the low byte of the CRC of each byte value.
struct CrcTables {
    std::array<uint8_t, 256> high{};
    std::array<uint8_t, 256> low{};
};

constexpr CrcTables MakeTables()
{
    CrcTables t;
    for (unsigned value = 0; value < 256; ++value) {
        uint16_t crc = static_cast<uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        t.high[value] = static_cast<uint8_t>(crc >> 8);
        t.low[value] = static_cast<uint8_t>(crc & 0xFF);
    }
    return t;
}

constexpr CrcTables kTables = MakeTables();

} // namespace

uint16_t Crc16(const uint8_t* bytes, size_t count)
{
    uint8_t low = 0xFF, high = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        uint8_t index = static_cast<uint8_t>(low ^ bytes[i]);
        // The register is kept as two bytes, so this step is crc = (crc >> 8) ^ table[index], done
        // byte-wise.
        low = static_cast<uint8_t>(high ^ kTables.low[index]);
        high = kTables.high[index];
    }
    return static_cast<uint16_t>((high << 8) | low);
}

uint8_t Lrc(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    // The byte sum plus this LRC is 0 modulo 256.
    return static_cast<uint8_t>(-sum);
}

} // namespace ModbusLayer
