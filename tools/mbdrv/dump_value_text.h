// The text of a value as the driver writes it in its log and its configuration dump (without
// the quality and time in front): numbers, 'texts', array(n;TYPE) {a,b}, list(n) { a, b },
// times as hh:mm:ss[.mmm] today and yyyy.mm.dd hh:mm:ss[.mmm] on other days (UTC).
#pragma once

#include <string>

#include "hv.h"

namespace mbdrv {

// A text longer than the driver's value text (2047 characters) is cut there and ends in "...",
// as is one that nests values deeper than 64.
std::string DumpValueText(HVALUE value);

} // namespace mbdrv
