// Conversions between the element types: the one rule table behind every getter and every
// store into a typed element.
//
// - Integer targets: from another integer if it fits; from R32/R64 rounded to the nearest
//   integer (halves away from zero) if that fits; from TIME its seconds (milliseconds
//   dropped) if they fit; from a decimal text as from the number it holds. Anything that does
//   not fit fails; nothing wraps or saturates.
// - R64: from integers exactly, from R32 exactly, from TIME seconds + milliseconds / 1000,
//   from a decimal text.
// - R32: from R32 bit for bit, otherwise as R64 and then narrowed; a finite number beyond the
//   float range fails (NaN and infinities pass).
// - TIME: from TIME; from an integer as whole seconds (negative fails); from R32/R64 by the
//   float-seconds rule of calendar.h; from a text that is a decimal number (as R64) or an ISO
//   time "YYYY-MM-DDTHH:MM:SS[.mmm]Z".
// - STR: a text as it is; integers "%d" / "%u"; R32 "%.7g"; R64 "%.15g"; TIME its ISO text.
// - Null, values and lists convert to nothing.
#pragma once

#include "value.h"

#include <string>

namespace hv {

// One element as the source of a conversion: its type, its cell for numbers and times,
// its text for strings.
struct ScalarRef {
    uint8_t type = HV_NULL;
    Cell cell = ZeroCell();
    const std::string* text = nullptr;
};

// Element i of a payload whose elements are cells or strings, or element i of an array of
// values that is kept in place.
ScalarRef ElementOf(const Payload& payload, uint32_t index);

bool ToInteger(const ScalarRef& x, int64_t lowest, int64_t highest, int64_t& out);
bool ToReal64(const ScalarRef& x, double& out);
bool ToReal32(const ScalarRef& x, float& out);
bool ToTime(const ScalarRef& x, HVTIME& out);
bool ToText(const ScalarRef& x, std::string& out);

// Converts x into a cell of a number or time type.
bool ToCell(const ScalarRef& x, uint8_t type, Cell& out);

} // namespace hv
