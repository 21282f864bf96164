// The pieces of the flat image that writing and reading share (layout in flat.h).
#pragma once

#include "value.h"

#include <cstdint>

namespace hv::flat {

constexpr uint8_t kMagic[3] = {'H', 'V', 'F'};
constexpr uint8_t kVersion = 1;
constexpr uint32_t kHeaderSize = sizeof kMagic + 1;
constexpr uint32_t kNodeHeaderSize = 1 + 1 + 8; // type, quality, timestamp
constexpr uint32_t kCountSize = 2;
constexpr uint32_t kTextLengthSize = 4;

// Bytes of one element of a number or time type; 0 for the other types.
constexpr uint32_t CellSize(uint8_t elementType)
{
    switch (elementType) {
    case HV_I8:
    case HV_U8:
        return 1;
    case HV_I16:
    case HV_U16:
        return 2;
    case HV_I32:
    case HV_U32:
    case HV_R32:
        return 4;
    case HV_R64:
    case HV_TIME:
        return 8;
    default:
        return 0;
    }
}

// The type codes a value can have: null; scalars and arrays of the number, time and string
// types; arrays of values; lists.
constexpr bool IsValidType(uint8_t type)
{
    const uint8_t elementType = type & kTypeMask;
    const bool array = (type & HV_ARRAY) != 0;
    if (elementType == HV_NULL || elementType == HV_LIST)
        return !array;
    if (elementType == HV_HVAL)
        return array;
    return elementType <= HV_TIME;
}

} // namespace hv::flat
