// The reader of the operations text:
//
//   [Functions]
//   Function: n  Read: r  Write: w  Type: t  Size: s  FrameOrder: f  ByteOrder: b
//   WordOrder: w  DWordOrder: d  [UseBitMask: u]   (once per operation)
//   [End]
//
// Tokens are separated by white space; keywords compare with case; a read or write code 65
// is followed by its sub-function n and stands for 60 + n; a type made of digits only is a
// numeric type code (the old format).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "types/modbus_operation.h"

namespace DriverDataTypes {

using OperationMap = std::map<uint16_t, ModbusOperation>;

struct OperationsParseError {
    std::string message;
    std::string token; // where the reading stopped; empty at the end of the text
    int ordinal = 1;   // the entry being read, counted from 1
};

// Reads the whole text into `operations`, keyed by operation number (a later entry of the
// same number replaces an earlier one). False with the first error found.
bool ParseOperationsText(std::string_view text, OperationMap& operations, OperationsParseError& error);

} // namespace DriverDataTypes
