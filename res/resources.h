// Texts compiled in from the files of this folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace res {

extern const char kDefaultOperationsText[];
extern const std::size_t kDefaultOperationsTextSize;
extern const char kDefaultUserTypesText[];
extern const std::size_t kDefaultUserTypesTextSize;

inline std::string_view DefaultOperationsText() { return {kDefaultOperationsText, kDefaultOperationsTextSize}; }
inline std::string_view DefaultUserTypesText() { return {kDefaultUserTypesText, kDefaultUserTypesTextSize}; }

} // namespace res
