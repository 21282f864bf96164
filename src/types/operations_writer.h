// The writer of the operations text: "[Functions]", every record in the order given as lines
// of a keyword, a tab and a value, then "[End]"; line feeds end the lines.
#pragma once

#include <string>
#include <vector>

#include "types/modbus_operation.h"

namespace DriverDataTypes {

class CUserTypes;

struct OperationsWriteError {
    std::string type; // the type name that is neither built in nor user-defined
};

// The new format names built-in types in their canonical case, the old format by their
// numeric codes; user-defined types (looked up in `userTypes`, which may be null) are named
// in both. False, with no text, for an unknown type name.
bool WriteOperationsText(const std::vector<ModbusOperation>& operations, bool oldFormat, const CUserTypes* userTypes,
                         std::string& text, OperationsWriteError& error);

} // namespace DriverDataTypes
