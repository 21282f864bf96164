/*
 * Holds the table of the built-in types and answers lookups on it by name and by code. Each lookup
 * is a linear scan that returns the first match.
 */
#include "types/type_table.h"

#include <iterator>

#include "core/names.h"

namespace DriverDataTypes {
namespace {

// One row of the table: the name in its exact case, its code and its natural size in bytes.
struct BuiltInType {
    const char* name;
    DataType code;
    int32_t size;
};

// In the order in which names are looked up.
constexpr BuiltInType kBuiltInTypes[] = {
    {"word", kWord, 2},       {"bit", kBit, 0},        {"Multibit", kMultibit, 0},
    {"dword", kDWord, 4},     {"int16", kInt16, 2},    {"int32", kInt32, 4},
    {"float", kFloat, 4},     {"double", kDouble, 8},  {"char", kChar, 1},
    {"byte", kByte, 1},       {"int8", kInt8, 1},      {"float_GE", kFloatGE, 4},
    {"string", kString, 0},   {"BCD", kBCD, 0},        {"GE_events", kGEEvents, 0},
    {"GenTime", kGenTime, 8}, {"Sp_time", kSpTime, 8}, {"SP_events", kSPEvents, 0},
    {"UTC64d", kUTC64d, 8},   {"UTC32", kUTC32, 4},
};

const BuiltInType* FindByCode(uint32_t code)
{
    for (const BuiltInType& type : kBuiltInTypes)
        if (type.code == code)
            return &type;
    return nullptr;
}

} // namespace

uint8_t BuiltInTypeCode(std::string_view name)
{
    // The match ignores case, so "WORD" and "word" both give kWord; IsBuiltInTypeName compares
    // with case instead.
    for (const BuiltInType& type : kBuiltInTypes)
        if (EqualNoCase(name, type.name))
            return type.code;
    return kUnknownType;
}

bool IsBuiltInTypeName(std::string_view name)
{
    for (const BuiltInType& type : kBuiltInTypes)
        if (name == type.name)
            return true;
    return false;
}

const char* TypeNameFromCode(uint32_t code)
{
    const BuiltInType* type = FindByCode(code);
    // kUserType and kUnknownType have no row, so they give the empty text here and -1 from
    // BuiltInTypeSize.
    return type != nullptr ? type->name : "";
}

int32_t BuiltInTypeSize(uint32_t code)
{
    const BuiltInType* type = FindByCode(code);
    return type != nullptr ? type->size : -1;
}

} // namespace DriverDataTypes
