// Byte order of elements on the wire. An element is big-endian unless swap options are set;
// with the options as the mask m (Swap DWords 4, Swap Words 2, Swap Bytes 1), the byte of
// big-endian position j is found at offset j XOR m within the element. Each width uses only
// the options that fit in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/data_buffer.h"
#include "types/modbus_request.h"

namespace DriverDataTypes {

inline unsigned SwapMask(const ModbusRequest& request)
{
    return (request.swapDWords != 0 ? 4u : 0u) | (request.swapWords != 0 ? 2u : 0u) |
           (request.swapBytes != 0 ? 1u : 0u);
}

// The part of the mask that applies to elements of the width (1, 2, 4 or 8 bytes).
inline unsigned MaskForWidth(unsigned mask, size_t width)
{
    return width >= 8 ? mask & 7u : width >= 4 ? mask & 3u : width >= 2 ? mask & 1u : 0u;
}

// The element of `width` bytes at offset, as an unsigned number; bytes past the data read as 0.
inline uint64_t ReadOrdered(const DataBuffer& data, size_t offset, size_t width, unsigned mask)
{
    uint64_t value = 0;
    for (size_t j = 0; j < width; ++j)
        value = (value << 8) | data.At(offset + (j ^ mask));
    return value;
}

// Lays out the low `width` bytes of value into out[0 .. width-1].
inline void PutOrdered(uint8_t* out, size_t width, uint64_t value, unsigned mask)
{
    for (size_t j = 0; j < width; ++j)
        out[j ^ mask] = static_cast<uint8_t>(value >> (8 * (width - 1 - j)));
}

// Appends the low `width` bytes of value in wire order.
inline void AppendOrdered(DataBuffer& out, size_t width, uint64_t value, unsigned mask)
{
    uint8_t bytes[8];
    PutOrdered(bytes, width, value, mask);
    out.Append(bytes, width);
}

// Swaps within every complete group of a field counted from its first byte: Swap Bytes the
// bytes of each 2-byte group, Swap Words the halves of each 4-byte group, Swap DWords the
// halves of each 8-byte group. A group cut short by the end of the field stays as it is.
inline void SwapGroups(uint8_t* bytes, size_t n, unsigned mask)
{
    for (size_t group = 2; group <= 8; group *= 2) {
        const unsigned option = static_cast<unsigned>(group / 2);
        if ((mask & option) == 0)
            continue;
        const size_t half = group / 2;
        for (size_t start = 0; start + group <= n; start += group)
            for (size_t k = 0; k < half; ++k)
                std::swap(bytes[start + k], bytes[start + half + k]);
    }
}

} // namespace DriverDataTypes
