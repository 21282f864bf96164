// The checksums of the serial framings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ModbusLayer {

// The Modbus CRC-16 (reflected polynomial A001h, initial value FFFFh) of the bytes, as the
// 16-bit value whose low byte is sent first. Over a frame with its CRC included it is 0.
uint16_t Crc16(const uint8_t* bytes, size_t count);

// The LRC: the two's complement of the 8-bit sum of the bytes.
uint8_t Lrc(const uint8_t* bytes, size_t count);

} // namespace ModbusLayer
