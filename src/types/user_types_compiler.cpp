/*
 * Runs the parser with one of the two callbacks and turns its result into a status: ZS_OK, ZE_FAIL
 * with the callback's first error, or ZE_OUTOFMEMORY when allocation throws during the parse.
 * Compiling clears the catalog's types before parsing and again after a failure, so they end
 * either complete or empty.
 */
#include "types/user_types_compiler.h"

#include <new>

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

int32_t CompileUserTypes(ITypeServices* services, std::string_view text, UserTypesError& error)
{
    CTypeCatalog* catalog = CatalogOf(services);
    if (catalog != nullptr)
        catalog->UserTypes().Clear();
    if (text.empty())
        return ZS_OK;
    CUserTParseCB callback(services);
    const int32_t status = RunParser(callback, text, error);
    // Needed because each structure is committed as it ends: a failure in the third structure
    // would otherwise leave the first two in the catalog.
    if (status < 0 && catalog != nullptr)
        catalog->UserTypes().Clear();
    return status;
}

int32_t CheckUserTypes(ITypeServices* services, std::string_view text, UserTypesError& error)
{
    CUserTParseCheckCB callback(services);
    return RunParser(callback, text, error);
}

} // namespace DriverDataTypes
