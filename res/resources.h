// Texts compiled in from the files of this folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace res {

extern const unsigned char kDefaultOperationsText[];
extern const std::size_t kDefaultOperationsTextSize;
extern const unsigned char kDefaultUserTypesText[];
extern const std::size_t kDefaultUserTypesTextSize;

extern const unsigned char kStringTableText[];
extern const std::size_t kStringTableTextSize;

inline std::string_view Text(const unsigned char* bytes, std::size_t size)
{
    return {reinterpret_cast<const char*>(bytes), size};
}

inline std::string_view DefaultOperationsText() { return Text(kDefaultOperationsText, kDefaultOperationsTextSize); }
inline std::string_view DefaultUserTypesText() { return Text(kDefaultUserTypesText, kDefaultUserTypesTextSize); }
// Lines of "number<TAB>text" (UTF-8); lines starting with '#' are comments.
inline std::string_view StringTableText() { return Text(kStringTableText, kStringTableTextSize); }

} // namespace res
