// The function objects by class, one per supported Modbus function.
#pragma once

#include "modbus/modbus_function.h"

namespace ModbusLayer {

// Reads of bits and registers: fc, start address, quantity; answer: byte count and bytes.
class CMBF_ReadBits : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    // Classes that do not override these three steps use them as they are. The coil and
    // discrete-input reads add nothing, and the register reads replace only the answer check.
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};
// CMBF_ReadCoil and CMBF_ReadDiscInput inherit only constructors, so each is a distinct final type
// with exactly the bit-read behaviour.
class CMBF_ReadCoil final : public CMBF_ReadBits {
    using CMBF_ReadBits::CMBF_ReadBits;
};
class CMBF_ReadDiscInput final : public CMBF_ReadBits {
    using CMBF_ReadBits::CMBF_ReadBits;
};

// The request building and data-field extraction of the bit reads are reused. Only the answer
// check is overridden, and both register reads below inherit it unchanged.
class CMBF_ReadRegisters : public CMBF_ReadBits {
public:
    using CMBF_ReadBits::CMBF_ReadBits;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};
class CMBF_ReadHoldingRegister final : public CMBF_ReadRegisters {
    using CMBF_ReadRegisters::CMBF_ReadRegisters;
};
class CMBF_ReadInputReg final : public CMBF_ReadRegisters {
    using CMBF_ReadRegisters::CMBF_ReadRegisters;
};

// Writes answered by an echo of address and value or quantity.
class CMBF_WriteEchoed : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    // All four write types share these two steps and differ only in BuildRequest. The single
    // writes define their own, and the multiple writes share one through CMBF_WriteMultiple.
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};
class CMBF_WriteSingleCoil final : public CMBF_WriteEchoed {
public:
    using CMBF_WriteEchoed::CMBF_WriteEchoed;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
};
class CMBF_WriteSingleReg final : public CMBF_WriteEchoed {
public:
    using CMBF_WriteEchoed::CMBF_WriteEchoed;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
};
// Both multiple writes below use this one BuildRequest unchanged.
class CMBF_WriteMultiple : public CMBF_WriteEchoed {
public:
    using CMBF_WriteEchoed::CMBF_WriteEchoed;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
};
class CMBF_WriteMultCoil final : public CMBF_WriteMultiple {
    using CMBF_WriteMultiple::CMBF_WriteMultiple;
};
class CMBF_WriteMultipleRegister final : public CMBF_WriteMultiple {
    using CMBF_WriteMultiple::CMBF_WriteMultiple;
};

// Derives straight from CModbusFunction and overrides all three steps, sharing no code with the
// bit reads.
class CMBF_ReadExcStatus final : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};

// Overrides all three steps itself, as do the file-record writes below.
class CMBF_ReadFileRec final : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};

class CMBF_WriteFileRecords final : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};

// Meter resets: 41h, sub-function, 01h; answer: one status byte that must be 0.
class CMBF_MeterReset : public CModbusFunction {
public:
    using CModbusFunction::CModbusFunction;
    // Both reset types below inherit all three steps unchanged and add only their constructors.
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};
class CMBF_ResetABBMeter final : public CMBF_MeterReset {
    using CMBF_MeterReset::CMBF_MeterReset;
};
class CMBF_ResetABBMaxMinMemory final : public CMBF_MeterReset {
    using CMBF_MeterReset::CMBF_MeterReset;
};

// Derives from the bit reads only for their GetPDUDataField; it builds its own request and checks
// the answer itself.
class CMBF_ReadABBMGE final : public CMBF_ReadBits {
public:
    using CMBF_ReadBits::CMBF_ReadBits;
    int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) override;
};

} // namespace ModbusLayer
