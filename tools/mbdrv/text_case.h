// Parameter and type names compared without regard to ASCII case, as the driver compares them.
#pragma once

#include <algorithm>
#include <string_view>

namespace mbdrv {

// Bytes above 127 order after ASCII, as unsigned characters.
inline unsigned char FoldAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

inline bool EqualNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Orders names by their ASCII lower-case form; transparent, so lookups need no temporary string.
struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return FoldAscii(x) < FoldAscii(y); });
    }
};

} // namespace mbdrv
