// The prefix of a tag trace line: "<== (S.mmm) " or "==> (S.mmm) ", with the elapsed time in
// seconds and exactly three decimals.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

namespace testing_support {

struct TracePrefix {
    std::string arrow;  // "<==" or "==>"
    double seconds = 0; // the elapsed time
    size_t length = 0;  // where the rest of the line starts
};

// False when the line does not start with such a prefix.
inline bool ParseTracePrefix(const std::string& line, TracePrefix& out)
{
    if (line.size() < 5 || (line.compare(0, 5, "<== (") != 0 && line.compare(0, 5, "==> (") != 0))
        return false;
    size_t i = 5;
    const size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == digits || i + 6 > line.size() || line[i] != '.')
        return false;
    for (size_t k = i + 1; k < i + 4; ++k)
        if (!std::isdigit(static_cast<unsigned char>(line[k])))
            return false;
    if (line.compare(i + 4, 2, ") ") != 0)
        return false;
    out.arrow = line.substr(0, 3);
    out.seconds = std::strtod(line.c_str() + digits, nullptr);
    out.length = i + 6;
    return true;
}

} // namespace testing_support
