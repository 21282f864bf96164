// The bit mask of an operation: bit number n > 0 replaces an integer element by its bit n-1
// (from the least significant); a bit beyond the element's width reads as 0.
#pragma once

#include <cstdint>

namespace DriverDataTypes {

inline uint64_t ApplyBitMask(uint64_t pattern, uint16_t bitNumber, unsigned widthBits)
{
    if (bitNumber == 0)
        return pattern;
    const unsigned shift = bitNumber - 1u;
    return shift < widthBits ? (pattern >> shift) & 1u : 0u;
}

} // namespace DriverDataTypes
