// One Modbus request as the host builds it from a tag and its operation: what the data
// conversions and the framing layer need to know about it.
#pragma once

#include <cstdint>
#include <string>

struct ModbusRequest {
    uint16_t count = 0;        // number of elements
    uint16_t startAddress = 0; // first register or coil (N4)
    uint16_t firstElement = 0; // index of the tag's first element
    int32_t frameOrder = 0;    // handed to the framing layer
    int32_t swapBytes = 0;     // nonzero: Swap Bytes
    int32_t swapWords = 0;     // nonzero: Swap Words
    int32_t swapDWords = 0;    // nonzero: Swap DWords
    uint16_t slave = 0;
    std::string typeName; // the operation's data type name
    int32_t size = 0;     // the operation's element size in bytes
    int32_t readFunction = 0;
    int32_t writeFunction = 0;
    int32_t function = 0;     // the function in use
    uint16_t fileNumber = 0;  // functions 20, 21 and 67
    uint16_t structCount = 0; // structures of a user-defined type, or the table size for 68
    uint16_t bitNumber = 0;   // 0: no bit mask; n: bit n-1 of each integer element
    // The type resolved once by whoever builds the request, so that the checks and the
    // conversions need not look its name up again: the code of typeName (a DataType) and
    // the registers one element takes. Without it they look the name up; whoever changes
    // typeName afterwards clears it.
    bool typeResolved = false;
    uint8_t typeCode = 0xFF;
    double registersPerElement = 0;
};
