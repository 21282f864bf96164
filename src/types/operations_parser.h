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
#include <vector>

#include "types/modbus_operation.h"

namespace DriverDataTypes {

using OperationMap = std::map<uint16_t, ModbusOperation>;

struct OperationsParseError {
    std::string message;
    std::string token; // where the reading stopped; empty at the end of the text
    int ordinal = 1;   // the entry being read, counted from 1
};

// Reads the whole text into `operations` (emptied first), keyed by operation number; a number
// given twice is an error, as one of the two entries would be lost without a word. False with
// the first error found. An order (FrameOrder, ByteOrder, WordOrder, DWordOrder) is a switch:
// any value other than 0 and 1 reads as 1, and a line saying so is added to `warnings`.
bool ParseOperationsText(std::string_view text, OperationMap& operations, OperationsParseError& error,
                         std::vector<std::string>* warnings = nullptr);

} // namespace DriverDataTypes
