// Decimal parsing and formatting with <charconv>, so that a host that sets a locale with a
// decimal comma changes nothing here.
#include "number_text.h"

#include <charconv>
#include <cmath>

namespace hv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool ParseDecimal(std::string_view text, DecimalNumber& out)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // from_chars takes no '+'; a '+' followed by another sign is not a number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return false;
    }
    // Check the shape first: from_chars would also take "inf", "nan" and a number that only
    // starts the text.
    size_t at = 0;
    if (at < text.size() && text[at] == '-')
        ++at;
    size_t digits = 0;
    bool integer = true;
    while (at < text.size() && IsDigit(text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        integer = false;
        ++at;
        while (at < text.size() && IsDigit(text[at]))
            ++at, ++digits;
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        integer = false;
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        size_t exponentDigits = 0;
        while (at < text.size() && IsDigit(text[at]))
            ++at, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    if (at != text.size())
        return false;

    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (integer) {
        int64_t value = 0;
        const std::from_chars_result read = std::from_chars(first, last, value);
        if (read.ec == std::errc() && read.ptr == last) {
            out.isInteger = true;
            out.integer = value;
            out.real = static_cast<double>(value);
            return true;
        }
        // Too large for 64 bits: read it as a double below.
    }
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(first, last, value, std::chars_format::general);
    // Outside the range of a double (either way) is no number here.
    if (read.ec != std::errc() || read.ptr != last)
        return false;
    if (!std::isfinite(value))
        return false;
    out.isInteger = false;
    out.integer = 0;
    out.real = value;
    return true;
}

std::string FormatSigned(int64_t x)
{
    char text[24];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}

std::string FormatUnsigned(uint64_t x)
{
    char text[24];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}

std::string FormatReal(double x, int digits)
{
    if (std::isnan(x))
        return std::signbit(x) ? "-nan" : "nan";
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits);
    if (written.ec != std::errc())
        return std::string();
    return std::string(text, written.ptr);
}

} // namespace hv
