/*
 * Turns typed text into numbers: whole numbers in decimal, 0x hexadecimal or 0b binary, and
 * seconds that are not negative. It also cuts option values into trimmed parts. Every parser trims
 * spaces, tabs and carriage returns first, and fails with nullopt unless the whole remaining text
 * is used.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>

namespace mbsim {

std::optional<int64_t> ParseInteger(std::string_view text)
{
    text = Trim(text);
    bool negative = false;
    // The sign comes before the prefix, so "-0x10" gives -16.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // size() > 2 requires a digit after the prefix; a bare "0x" stays in base 10 and then fails at
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    }
    // A text longer than 20 characters after the sign and prefix is rejected before conversion.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Capping the magnitude at 2^62 keeps both the cast to int64_t and its negation in range.
    if (ec != std::errc() || end != text.data() + text.size() || value > (uint64_t{1} << 62))
        return std::nullopt;
    int64_t signedValue = static_cast<int64_t>(value);
    return negative ? -signedValue : signedValue;
}

std::optional<int64_t> ParseInRange(std::string_view text, int64_t min, int64_t max)
{
    std::optional<int64_t> value = ParseInteger(text);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::optional<double> ParseSeconds(std::string_view text)
{
    text = Trim(text);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Negative values, infinities and NaN are refused, so "-1" and "inf" fail while "0" passes.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        // An empty part is kept: "1,,2" gives three parts with an empty middle one, and an empty
        // text gives one empty part.
        parts.push_back(Trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace mbsim
