// Compiling the user-types text of the driver into the user types of its catalog, and
// checking a text without touching them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DriverDataTypes {

class ITypeServices;

struct UserTypesError {
    std::string message;
    size_t position = 0; // just after the offending token
};

// Empties the catalog's user types, then compiles the text into them (an empty text declares
// nothing). On an error they are left empty and the result is E_FAIL with the message.
int32_t CompileUserTypes(ITypeServices* services, std::string_view text, UserTypesError& error);

// Applies every rule of the compilation to the text and keeps nothing; E_FAIL with the message.
int32_t CheckUserTypes(ITypeServices* services, std::string_view text, UserTypesError& error);

} // namespace DriverDataTypes
