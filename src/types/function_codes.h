// The function codes an operation may name. 61 to 63 stand for function 65 with the
// sub-functions 1 to 3; 66 to 68 are the event-table readers; 0 is "none".
#pragma once

#include <cstdint>

namespace DriverDataTypes {

constexpr bool IsValidReadFunction(int64_t code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 20:
    case 63:
    case 66:
    case 67:
    case 68:
        return true;
    default:
        return false;
    }
}

constexpr bool IsValidWriteFunction(int64_t code)
{
    switch (code) {
    case 0:
    case 5:
    case 6:
    case 15:
    case 16:
    case 21:
    case 61:
    case 62:
        return true;
    default:
        return false;
    }
}

// Function 65, written "65" and the sub-function in the operations text.
inline constexpr int32_t kAbbFunction = 65;
inline constexpr int32_t kAbbFunctionBase = 60;

} // namespace DriverDataTypes
