// Typed access to element i of a host value for the conversions: index checks against the
// 16-bit element index of the value library and the fall-backs between the signed and
// unsigned forms of one width.
#pragma once

#include <cstdint>

#include "hv.h"

namespace DriverDataTypes {

inline bool ValidIndex(uint32_t i) { return i <= 0xFFFFu; }

// The element as an 8, 16 or 32-bit pattern: read in the type's own signedness first and
// in the other one when that fails, so that -1 and the largest unsigned number give the
// same pattern; 0 when the element is neither.
uint8_t Element8(HVALUE value, uint32_t i);
uint16_t Element16(HVALUE value, uint32_t i, bool preferSigned);
uint32_t Element32(HVALUE value, uint32_t i, bool preferSigned);
float ElementR32(HVALUE value, uint32_t i);
double ElementR64(HVALUE value, uint32_t i);
// False when the element cannot be read as a time.
bool ElementTime(HVALUE value, uint32_t i, HVTIME& out);
// Whether the element holds a value of the host type TIME (the array bit ignored).
bool ElementIsTime(HVALUE value, uint32_t i);

} // namespace DriverDataTypes
