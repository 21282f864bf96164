// Numbers as a person writes them in options and map files: decimal, 0x hexadecimal or 0b
// binary, with an optional minus sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mbsim {

std::optional<int64_t> ParseInteger(std::string_view text);

// A whole number from min to max.
std::optional<int64_t> ParseInRange(std::string_view text, int64_t min, int64_t max);

// Seconds with an optional fraction ("2", "0.5").
std::optional<double> ParseSeconds(std::string_view text);

std::string_view Trim(std::string_view text);

// Splits at every separator; the parts are trimmed.
std::vector<std::string_view> Split(std::string_view text, char separator);

} // namespace mbsim
