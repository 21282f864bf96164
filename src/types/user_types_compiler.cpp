#include "types/user_types_compiler.h"

#include <new>

#include "modbus/modbus_globals.h"
#include "types/user_type_callbacks.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

int32_t RunParser(CUserTParseCB& callback, std::string_view text, UserTypesError& error)
{
    int accepted = 0;
    try {
        accepted = UserTypeParser::Parse(text, callback);
    } catch (const std::bad_alloc&) {
        error.message = "ERROR: out of memory creating User Types' container!";
        error.position = 0;
        return ZE_OUTOFMEMORY;
    }
    if (accepted)
        return ZS_OK;
    error.message = callback.ErrorMessage();
    error.position = callback.ErrorPosition();
    return ZE_FAIL;
}

} // namespace

int32_t CompileUserTypes(CModbusGlobals* globals, std::string_view text, UserTypesError& error)
{
    if (globals != nullptr)
        globals->UserTypes().Clear();
    if (text.empty())
        return ZS_OK;
    CUserTParseCB callback(globals);
    const int32_t status = RunParser(callback, text, error);
    if (status < 0 && globals != nullptr)
        globals->UserTypes().Clear();
    return status;
}

int32_t CheckUserTypes(CModbusGlobals* globals, std::string_view text, UserTypesError& error)
{
    CUserTParseCheckCB callback(globals);
    return RunParser(callback, text, error);
}

} // namespace DriverDataTypes
