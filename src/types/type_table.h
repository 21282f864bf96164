// The built-in data types: their numeric codes, names and natural sizes.
#pragma once

#include <cstdint>
#include <string_view>

namespace DriverDataTypes {

enum DataType : uint8_t {
    kBit = 0,
    kChar = 1,
    kByte = 2,
    kInt8 = 3,
    kInt16 = 4,
    kInt32 = 5,
    kWord = 6,
    kDWord = 7,
    kFloat = 8,
    kFloatGE = 9,
    kDouble = 10,
    kString = 11,
    kBCD = 12,
    kGEEvents = 13,
    kMultibit = 14,
    kGenTime = 15,
    kSpTime = 16,
    kSPEvents = 17,
    kUTC64d = 18,
    kUserType = 19,
    kUTC32 = 20,
    kUnknownType = 255,
};

// The code of a built-in name compared without regard to case, or kUnknownType.
uint8_t BuiltInTypeCode(std::string_view name);
// Whether the name is a built-in name written exactly (with case).
bool IsBuiltInTypeName(std::string_view name);
// The name of a built-in code; the empty text for 19, 255 and every code without a name.
const char* TypeNameFromCode(uint32_t code);
// The natural size in bytes of one element of a built-in code (0: given by the operation's
// Size, or single bits); -1 for a code without a name.
int32_t BuiltInTypeSize(uint32_t code);

} // namespace DriverDataTypes
