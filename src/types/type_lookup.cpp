/*
 * Resolves a type name to its code or its size. Built-in names are tried first, without regard to
 * case, then the user-defined types. A name found in neither is reported as an internal failure.
 */
#include "types/type_lookup.h"

#include "types/type_table.h"

namespace DriverDataTypes {

uint8_t TypeCodeFromName(const CUserTypes* userTypes, ITypeErrorReporter& reports, std::string_view name)
{
    const uint8_t code = BuiltInTypeCode(name);
    if (code != kUnknownType)
        return code;
    // A null user-type table means only built-in names resolve.
    if (userTypes != nullptr && userTypes->Contains(name))
        return kUserType;
    reports.Report(true, TypeErrorClass::kInternal, "ERROR: type \"%.*s\" not found(3)!", static_cast<int>(name.size()),
                   name.data());
    return kUnknownType;
}

int32_t TypeSizeFromName(const CUserTypes* userTypes, ITypeErrorReporter& reports, std::string_view name)
{
    const uint8_t code = BuiltInTypeCode(name);
    // Built-in names whose natural size is 0, such as bit or string, give 0, not -1.
    if (code != kUnknownType)
        return BuiltInTypeSize(code);
    int32_t size = 0;
    if (userTypes != nullptr && userTypes->TotalSize(name, size))
        return size;
    reports.Report(true, TypeErrorClass::kInternal, "ERROR: type \"%.*s\" not found(4)!", static_cast<int>(name.size()),
                   name.data());
    return -1;
}

} // namespace DriverDataTypes
