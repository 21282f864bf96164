// Typed access to element i of a host value for the conversions: index checks against the
// 16-bit element index of the value library, and reads that fail rather than give 0 for an
// element that is missing, empty or outside the range of the type asked for.
#pragma once

#include <cstdint>
#include <string>

#include "hv.h"

namespace DriverDataTypes {

inline bool ValidIndex(uint32_t i) { return i <= 0xFFFFu; }

// The element in the range of the C type: false when the element does not exist, is empty,
// is not a number (or a decimal text) or does not fit the type; nothing wraps.
bool ElementAs(HVALUE value, uint32_t i, int8_t& out);
bool ElementAs(HVALUE value, uint32_t i, uint8_t& out);
bool ElementAs(HVALUE value, uint32_t i, int16_t& out);
bool ElementAs(HVALUE value, uint32_t i, uint16_t& out);
bool ElementAs(HVALUE value, uint32_t i, int32_t& out);
bool ElementAs(HVALUE value, uint32_t i, uint32_t& out);
// A float: false beyond the float range (NaN and the infinities are floats).
bool ElementAs(HVALUE value, uint32_t i, float& out);
bool ElementAs(HVALUE value, uint32_t i, double& out);
// False when the element cannot be read as a time.
bool ElementTime(HVALUE value, uint32_t i, HVTIME& out);
// Whether the element holds a value of the host type TIME (the array bit ignored).
bool ElementIsTime(HVALUE value, uint32_t i);
// The element as text for a message (cut to a readable length); false when it has none
// (missing, empty, or itself an array or list).
bool ElementText(HVALUE value, uint32_t i, std::string& out);

} // namespace DriverDataTypes
