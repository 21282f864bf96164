// printf-style formatting into a string of the exact length.
#pragma once

#include <string>

namespace DriverDataTypes {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace DriverDataTypes
