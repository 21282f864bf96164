/*
 * Builds a structure type field by field and answers questions about its layout. AppendField keeps
 * registerOffsets, totalSize and totalRegisters in step with the fields, and FieldSize and
 * DataFieldCount read them back. The timestamp field is told apart only by timestampIndex.
 */
#include "types/user_type.h"

namespace DriverDataTypes {

void UserType::AppendField(uint8_t code, std::string_view fieldName)
{
    // A code whose natural size is 0 or -1, such as BCD, adds a field of no bytes and no
    // registers.
    const int32_t size = BuiltInTypeSize(code) > 0 ? BuiltInTypeSize(code) : 0;
    int32_t offset = 0;
    // Example: int16 then float give offsets 0 and 1, totalSize 6 and totalRegisters 3.
    if (!fields.empty())
        offset = registerOffsets.back() + FieldSize(fields.size() - 1) / 2;
    fields.push_back(UserTypeField{code, std::string(fieldName)});
    registerOffsets.push_back(offset);
    totalSize += size;
    totalRegisters += size / 2;
}

uint32_t UserType::DataFieldCount() const
{
    uint32_t count = 0;
    for (size_t position = 0; position < fields.size(); ++position)
        if (!IsTimestamp(position))
            ++count;
    return count;
}

int32_t UserType::FieldSize(size_t position) const
{
    // A position past the last field gives 0 rather than failing.
    if (position >= fields.size())
        return 0;
    const int32_t size = BuiltInTypeSize(fields[position].typeCode);
    return size > 0 ? size : 0;
}

bool IsAllowedFieldType(uint32_t code)
{
    switch (code) {
    case kInt16:
    case kInt32:
    case kWord:
    case kDWord:
    case kFloat:
    case kFloatGE:
    case kDouble:
    case kBCD:
    case kGenTime:
    case kSpTime:
    case kUTC64d:
    case kUTC32:
        return true;
    default:
        return false;
    }
}

uint8_t TimestampTypeCode(std::string_view name)
{
    // The comparisons keep case, unlike BuiltInTypeCode, so "utc64d" is not a timestamp type.
    if (name == "UTC64d")
        return kUTC64d;
    if (name == "Sp_time")
        return kSpTime;
    if (name == "UTC32")
        return kUTC32;
    if (name == "GenTime")
        return kGenTime;
    return kUnknownType;
}

} // namespace DriverDataTypes
