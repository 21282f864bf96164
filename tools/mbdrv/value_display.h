// Values as mbdrv shows them: readable text for a person, JSON for scripts.
#pragma once

#include <string>

#include "hv.h"

namespace mbdrv {

// The elements of a value: one element alone, several in brackets; strings quoted.
std::string HumanValue(HVALUE value);
// The value as JSON: numbers, strings, arrays (lists and arrays of values nested), times as
// "YYYY-MM-DDTHH:MM:SS.mmmZ" strings, null.
std::string JsonValue(HVALUE value);
// A text as a JSON string.
std::string JsonString(const std::string& text);
// A timestamp in seconds as local-independent UTC text, or "-" for 0.
std::string TimestampText(double seconds);

} // namespace mbdrv
