// Type names to codes and sizes, the user-defined types of the driver globals included.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/io_api.h"
#include "modbus/modbus_globals.h"

namespace DriverDataTypes {

// The built-in code of the name (any case), 19 for a user-defined type of the globals
// (with case), else 255 with the message "ERROR: type "name" not found(3)!".
uint8_t TypeCodeFromName(const TIOApi<CModbusGlobals>& context, std::string_view name);

// The natural size of a built-in name, the total size of a user-defined type, else -1 with
// the message "ERROR: type "name" not found(4)!".
int32_t TypeSizeFromName(const TIOApi<CModbusGlobals>& context, std::string_view name);

} // namespace DriverDataTypes
