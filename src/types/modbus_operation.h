// One row of the operations table: how the tags of an operation number are read and written.
#pragma once

#include <cstdint>
#include <string>

struct ModbusOperation {
    uint16_t operation = 0; // 1 to 500; 0 marks an empty record
    std::string type;       // built-in or user-defined type name
    int32_t size = 0;       // element size in bytes
    int32_t readFunction = 0;
    int32_t writeFunction = 0;
    int32_t useBitMask = 0; // nonzero: N3 selects one bit of each integer element
    int32_t frameOrder = 0;
    int32_t byteOrder = 0;  // nonzero: Swap Bytes
    int32_t wordOrder = 0;  // nonzero: Swap Words
    int32_t dwordOrder = 0; // nonzero: Swap DWords

    bool operator==(const ModbusOperation&) const = default;
};
