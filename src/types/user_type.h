// One compiled user-defined structure type: its fields in declaration order (the timestamp
// field among them, under the name "timestamp"), their register offsets and the totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/type_table.h"

namespace DriverDataTypes {

inline constexpr const char* kTimestampFieldName = "timestamp";
// Structure names have 1 to this many characters.
inline constexpr uint32_t kMaxUserTypeNameLength = 6;

struct UserTypeField {
    uint8_t typeCode = kUnknownType;
    std::string name; // empty for an unnamed field
};

struct UserType {
    uint8_t typeCode = kUnknownType; // not read
    std::string name;
    std::vector<UserTypeField> fields;
    std::vector<int32_t> registerOffsets; // one per field, in 16-bit registers
    int32_t totalSize = 0;                // bytes
    int32_t totalRegisters = 0;
    int32_t timestampIndex = -1;
    int32_t defaultAddress = -1;
    uint8_t timestampType = kUnknownType;

    // Appends a field and updates the offsets and the totals.
    void AppendField(uint8_t code, std::string_view fieldName);
    bool IsTimestamp(size_t position) const { return timestampIndex >= 0 && position == size_t(timestampIndex); }
    // The fields that carry elements of a value: all but the timestamp field.
    uint32_t DataFieldCount() const;
    // The size in bytes of the field at the position.
    int32_t FieldSize(size_t position) const;
};

// The built-in types a field may have: int16, int32, word, dword, float, float_GE, double,
// BCD, GenTime, Sp_time, UTC64d and UTC32.
bool IsAllowedFieldType(uint32_t code);
// The types a timestamp may have, named with case: UTC64d, Sp_time, UTC32, GenTime.
uint8_t TimestampTypeCode(std::string_view name);

} // namespace DriverDataTypes
