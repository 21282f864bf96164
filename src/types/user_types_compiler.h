// Compiling the user-types text of the driver into the container of its globals, and
// checking a text without touching the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CModbusGlobals;

namespace DriverDataTypes {

struct UserTypesError {
    std::string message;
    size_t position = 0; // just after the offending token
};

// Empties the container, then compiles the text into it (an empty text declares nothing).
// On an error the container is left empty and the result is E_FAIL with the message.
int32_t CompileUserTypes(CModbusGlobals* globals, std::string_view text, UserTypesError& error);

// Applies every rule of the compilation to the text and keeps nothing; E_FAIL with the message.
int32_t CheckUserTypes(CModbusGlobals* globals, std::string_view text, UserTypesError& error);

} // namespace DriverDataTypes
