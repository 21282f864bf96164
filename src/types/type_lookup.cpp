#include "types/type_lookup.h"

#include "modbus/error_history.h"
#include "types/type_table.h"

namespace DriverDataTypes {

uint8_t TypeCodeFromName(const TIOApi<CModbusGlobals>& context, std::string_view name)
{
    const uint8_t code = BuiltInTypeCode(name);
    if (code != kUnknownType)
        return code;
    CModbusGlobals* globals = context.Globals();
    if (globals != nullptr && globals->UserTypes().Contains(name))
        return kUserType;
    ReportError(&context, true, ErrorEventServices::kInternal, "ERROR: type \"%.*s\" not found(3)!",
                static_cast<int>(name.size()), name.data());
    return kUnknownType;
}

int32_t TypeSizeFromName(const TIOApi<CModbusGlobals>& context, std::string_view name)
{
    const uint8_t code = BuiltInTypeCode(name);
    if (code != kUnknownType)
        return BuiltInTypeSize(code);
    int32_t size = 0;
    CModbusGlobals* globals = context.Globals();
    if (globals != nullptr && globals->UserTypes().TotalSize(name, size))
        return size;
    ReportError(&context, true, ErrorEventServices::kInternal, "ERROR: type \"%.*s\" not found(4)!",
                static_cast<int>(name.size()), name.data());
    return -1;
}

} // namespace DriverDataTypes
