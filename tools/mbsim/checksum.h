// The two serial-line checksums: the CRC-16 of binary frames and the LRC of text frames.
#pragma once

#include <cstdint>

#include "bytes.h"

namespace mbsim {

// CRC-16 with the reflected polynomial A001h and initial value FFFFh; sent low byte first.
// Computed bit by bit: the simulator favours the plain definition over speed.
uint16_t Crc16(ByteView bytes);

// Two's complement of the 8-bit sum of the bytes.
uint8_t Lrc(ByteView bytes);

} // namespace mbsim
