// Function codes on the wire, exception codes, and the protocol's quantity limits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mbsim::fc {

// Served.
constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kReadDiscreteInputs = 0x02;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleCoil = 0x05;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kReadExceptionStatus = 0x07;
constexpr uint8_t kWriteMultipleCoils = 0x0F;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
constexpr uint8_t kReadFileRecord = 0x14;
constexpr uint8_t kWriteFileRecord = 0x15;
// The meter function: a sub-function byte follows the function code.
constexpr uint8_t kMeter = 0x41;
constexpr uint8_t kMeterReset = 0x01;
constexpr uint8_t kMeterResetMaxMin = 0x02;
constexpr uint8_t kMeterReadRegisters = 0x03;

// Known by their layout only, so that an RTU frame of one ends without waiting for silence;
// they are answered with "illegal function".
constexpr uint8_t kDiagnostics = 0x08;
constexpr uint8_t kGetCommEventCounter = 0x0B;
constexpr uint8_t kGetCommEventLog = 0x0C;
constexpr uint8_t kReportServerId = 0x11;
constexpr uint8_t kMaskWriteRegister = 0x16;
constexpr uint8_t kReadWriteMultipleRegisters = 0x17;
constexpr uint8_t kReadFifoQueue = 0x18;

constexpr uint8_t kExceptionBit = 0x80;

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalDataAddress = 2;
constexpr uint8_t kIllegalDataValue = 3;

constexpr uint16_t kMaxReadBits = 2000;
constexpr uint16_t kMaxReadRegisters = 125;
constexpr uint16_t kMaxWriteBits = 1968;
constexpr uint16_t kMaxWriteRegisters = 123;
constexpr uint16_t kCoilOn = 0xFF00;
constexpr uint16_t kCoilOff = 0x0000;
constexpr uint8_t kFileReferenceType = 0x06;
constexpr size_t kMaxPdu = 253;

} // namespace mbsim::fc
