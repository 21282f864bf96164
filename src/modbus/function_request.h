// The request as the framing layer sees it: one Modbus request, filled by the Modbus host.
#pragma once

#include <cstdint>

enum DataKind : uint32_t {
    kDataNone = 0,       // functions 7, 61, 62
    kDataBits = 1,       // 1, 2, 15
    kDataSingleCoil = 2, // 5
    kDataRegisters = 3,  // all others
};

// Internal function codes: the Modbus code, except the functions sent as 65 (41h) with a
// sub-function, numbered sub-function + 60.
enum ModbusFunctionCode : uint32_t {
    kReadCoils = 1,
    kReadDiscreteInputs = 2,
    kReadHoldingRegisters = 3,
    kReadInputRegisters = 4,
    kWriteSingleCoil = 5,
    kWriteSingleRegister = 6,
    kReadExceptionStatus = 7,
    kWriteMultipleCoils = 15,
    kWriteMultipleRegisters = 16,
    kReadFileRecord = 20,
    kWriteFileRecord = 21,
    kResetMeter = 61,
    kResetMaxMinMemory = 62,
    kReadMeterRegisters = 63,
};

constexpr uint8_t kSubFunctionCode = 0x41;
constexpr uint32_t kSubFunctionOffset = 60;

struct FunctionRequest {
    uint16_t slave = 0; // 0 broadcast; above 254 only with CMS addressing
    uint32_t function = 0;
    uint32_t dataKind = kDataRegisters;
    uint16_t startAddress = 0; // record number for functions 20 and 21
    uint16_t quantity = 0;     // record length in registers for 20 and 21
    uint32_t reverseData = 0;  // reverse the byte order of the received data field
    uint16_t bitNumber = 0;    // 1-based bit of a bit-mask read, 0 none
    uint16_t fileNumber = 0;   // functions 20 and 21
};

namespace ModbusHelpers {

// Data bytes that fit into one PDU of at most maxPduSize bytes for the function; 0 when
// not even the header fits.
uint32_t GetFuncExtraBytes(const class CIOApi* context, uint32_t maxPduSize, uint32_t function);
bool IsBitFunction(uint32_t function);
uint32_t DataKindOf(uint32_t function);
double BytesPerElement(uint32_t dataKind);

} // namespace ModbusHelpers
