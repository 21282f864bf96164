// Type names to codes and sizes, the user-defined types of the catalog included.
#pragma once

#include <cstdint>
#include <string_view>

#include "types/type_error_reporter.h"
#include "types/user_types.h"

namespace DriverDataTypes {

// The built-in code of the name (any case), 19 for one of the user-defined types (with case;
// they may be null), else 255 with the message "ERROR: type "name" not found(3)!".
uint8_t TypeCodeFromName(const CUserTypes* userTypes, ITypeErrorReporter& reports, std::string_view name);

// The natural size of a built-in name, the total size of a user-defined type, else -1 with
// the message "ERROR: type "name" not found(4)!".
int32_t TypeSizeFromName(const CUserTypes* userTypes, ITypeErrorReporter& reports, std::string_view name);

} // namespace DriverDataTypes
