/*
 * Receives the parser's reports for one text and builds each structure in current_. BeginStruct
 * checks the name and starts a fresh record, the field and attribute callbacks check each member
 * and append it, and EndStruct adds the record to compiled_ and commits compiled_ as a whole.
 * Every refusal goes through Fail, which records the position and message through OnError and
 * returns 0 so the parser stops. ErrorMessage and ErrorPosition then hold that first error.
 * current_ is only meaningful between a BeginStruct and its EndStruct, the order in which the
 * parser calls them.
 */
#include "types/user_type_callbacks.h"

#include "core/format_text.h"
#include "core/names.h"
#include "types/type_table.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

// Upper bound for DefaultAddress; with zero as the lower bound the accepted range is 0 to 65535,
// so 65536 is refused.
constexpr int64_t kMaxDefaultAddress = 65535;

// Built-in names with case, "struct" and "timestamp" without.
bool IsReservedWord(std::string_view word)
{
    // Used only for field names in NamedField, so a field named "Struct" is refused just as
    // "struct" is.
    return IsBuiltInTypeName(word) || EqualNoCase(word, "struct") ||
           EqualNoCase(word, kTimestampFieldName);
}

std::string Quoted(std::string_view text) { return std::string(text); }

} // namespace

int CUserTParseCB::Fail(size_t position, const std::string& message)
{
    // The 1 from OnError is dropped; returning 0 is what makes the parser stop.
    OnError(position, message);
    return 0;
}

int CUserTParseCB::OnError(size_t position, std::string_view message)
{
    errorPosition_ = position;
    errorMessage_.assign(message);
    return 1;
}

int CUserTParseCB::BeginStruct(std::string_view name, size_t position)
{
    if (name.size() > kMaxUserTypeNameLength)
        return Fail(position, FormatText("error: type name '%s' must have up to %u characteres", Quoted(name).c_str(),
                                         kMaxUserTypeNameLength));
    // Catches a repeated name before any member is parsed, so the error points at the second
    // declaration's name.
    if (compiled_.Contains(name))
        return Fail(position, FormatText("error - type '%s' already defined", Quoted(name).c_str()));
    // Resets the record so that fields, the default address and the timestamp of the previous
    // structure do not carry over; the repeated-attribute checks rely on the reset record having
    // none defined.
    current_ = UserType{};
    current_.name.assign(name);
    // Kept because EndStruct gets no position, so its errors point at the structure's name.
    structPosition_ = position;
    return 1;
}

int CUserTParseCB::EndStruct()
{
    if (!compiled_.Add(current_)) {
        const std::string message = FormatText("AddType ERROR: type \"%s\" already defined!", current_.name.c_str());
        reports_.Log("%s", message.c_str());
        return Fail(structPosition_, message);
    }
    // Commits all of compiled_ after each structure, so the container already holds the earlier
    // structures when a later one fails.
    if (Commit(compiled_) < 0)
        return Fail(structPosition_, "ERROR: out of memory creating User Types' container!");
    return 1;
}

int CUserTParseCB::IsBuiltInType(std::string_view word) { return IsBuiltInTypeName(word) ? 1 : 0; }

int CUserTParseCB::IsAttribute(std::string_view word)
{
    return word == "DefaultAddress" || word == kTimestampFieldName ? 1 : 0;
}

bool CUserTParseCB::CheckFieldType(std::string_view type, size_t position, uint8_t& code)
{
    code = BuiltInTypeCode(type);
    // Both conditions must hold: the word must be a built-in name and its code must be allowed
    // inside a structure.
    if (IsBuiltInTypeName(type) && IsAllowedFieldType(code))
        return true;
    Fail(position, FormatText("ERROR: type \"%s\" not supported within a user defined type!", Quoted(type).c_str()));
    return false;
}

int CUserTParseCB::UnnamedField(std::string_view type, size_t position)
{
    uint8_t code = kUnknownType;
    if (!CheckFieldType(type, position, code))
        return 0;
    // Unnamed fields get an empty name, so several of them can stand in one structure without
    // tripping NamedField's duplicate check, since an identifier is never empty.
    current_.AppendField(code, "");
    return 1;
}

int CUserTParseCB::NumberAttribute2(std::string_view name, int64_t number, size_t position)
{
    return NumberAttribute(name, number, position);
}

int CUserTParseCB::NumberAttribute(std::string_view name, int64_t number, size_t position)
{
    if (name != "DefaultAddress")
        return Fail(position, FormatText("syntax error: invalid attibute '%s'", Quoted(name).c_str()));
    // A second DefaultAddress in the same structure is refused, and the first value stays.
    if (current_.defaultAddress >= 0)
        return Fail(position, "error: default address already defined for this type");
    // A negative number counts as a large unsigned one.
    if (number < 0 || number > kMaxDefaultAddress)
        return Fail(position, FormatText("error: default address out of range (0-%u)",
                                         static_cast<unsigned>(kMaxDefaultAddress)));
    // The cast is exact because the value was checked to lie in 0 to 65535.
    current_.defaultAddress = static_cast<int32_t>(number);
    return 1;
}

int CUserTParseCB::NameAttribute(std::string_view leftSide, std::string_view name, size_t position)
{
    // The parser sends every identifier value here; any other left side, including a built-in type
    // word before '=', is taken as naming a timestamp format.
    if (leftSide == "DefaultAddress")
        return Fail(position, "syntax error: number expected");
    const uint8_t code = TimestampTypeCode(name);
    if (code == kUnknownType)
        return Fail(position, FormatText("syntax error: invalid timestamp format '%s'", Quoted(name).c_str()));
    if (current_.timestampIndex >= 0)
        return Fail(position, "error: timestamp format already defined for this type");
    // The timestamp becomes a field at the current end: after two fields its index is 2, and
    // fields declared later follow it.
    current_.timestampIndex = static_cast<int32_t>(current_.fields.size());
    current_.timestampType = code;
    current_.AppendField(code, kTimestampFieldName);
    return 1;
}

int CUserTParseCB::NamedField(std::string_view type, std::string_view name, size_t position)
{
    if (IsReservedWord(name))
        return Fail(position, FormatText("syntax error: '%s' is a reserved word", Quoted(name).c_str()));
    uint8_t code = kUnknownType;
    if (!CheckFieldType(type, position, code))
        return 0;
    // Linear scan of the fields so far; a second field named speed fails at its own position while
    // the first is kept.
    for (const UserTypeField& field : current_.fields)
        if (field.name == name)
            return Fail(position, FormatText("error: '%s' already defined", Quoted(name).c_str()));
    current_.AppendField(code, name);
    return 1;
}

int32_t CUserTParseCB::Commit(const CMBTempUserTypes& types)
{
    // With no catalog, the types stay only in compiled_ and the commit reports success.
    if (catalog_ == nullptr)
        return ZS_OK;
    return catalog_->UserTypes().Replace(types.Types());
}

int32_t CUserTParseCheckCB::Commit(const CMBTempUserTypes&) { return ZS_OK; }

} // namespace DriverDataTypes
