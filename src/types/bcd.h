// BCD elements: the hexadecimal digits of the element read as a decimal number, and back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DriverDataTypes {

// The number whose decimal digits are the leading hexadecimal digits of the pattern
// (Size 2 or 4 bytes); the digits end at the first one above 9: 0x1234 gives 1234, 0x12AB 12.
uint32_t BcdDecode(uint64_t pattern, int32_t size);

// The pattern of the value printed as "%04d" (Size 2, value as 16-bit) or "%08d" (Size 4,
// value as 32-bit) and read back as hexadecimal digits; a sign is dropped. False when the
// printed text is longer than 4 or 8 characters; textLength receives its length.
bool BcdEncode(int32_t value, int32_t size, uint64_t& pattern, int& textLength);

} // namespace DriverDataTypes
