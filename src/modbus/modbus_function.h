// The Modbus function objects: each writes the request PDU of its function and reads and
// checks the function-specific part of the answer, through the framing layer that owns it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/io_api.h"
#include "modbus/function_request.h"
#include "modbus/modbus_globals.h"
#include "core/data_buffer.h"

namespace ModbusLayer {

class CModbusLayer;

class CModbusFunction : public TIOApi<CModbusGlobals> {
public:
    CModbusFunction(CModbusGlobals* globals, uint32_t code, CModbusLayer* layer)
        : TIOApi<CModbusGlobals>(globals), code_(code), layer_(layer)
    {
    }
    virtual ~CModbusFunction() = default;

    // Appends the request PDU up to (not including) the data bytes of a write.
    virtual int32_t BuildRequest(const FunctionRequest& request, DataBuffer& frame);
    // Reads the rest of a normal answer after address and function: the data field goes to
    // data, every byte read to frame.
    virtual int32_t GetPDUDataField(DataBuffer& data, DataBuffer& frame) = 0;
    // Checks the data field against the sent PDU.
    virtual int32_t CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu) = 0;

    uint32_t Code() const { return code_; }

protected:
    CModbusLayer* Layer() const { return layer_; }
    int32_t Append16(uint16_t value, DataBuffer& frame);
    // Reads a byte count N and N bytes; N goes to the data too when countInData.
    int32_t ReadCounted(DataBuffer& data, DataBuffer& frame, bool countInData);
    // The data field must hold expected bytes.
    int32_t CheckLength(const DataBuffer& data, uint32_t expected);
    // Every data byte must equal the sent PDU byte after it.
    int32_t CheckEcho(const DataBuffer& data, const DataBuffer& sentPdu);
    uint16_t SentWord(const DataBuffer& sentPdu, size_t at);
    int32_t Fail(int32_t errorClass, const char* message);

private:
    uint32_t code_;
    CModbusLayer* layer_;
};

// The fourteen function objects, one per internal code (functions 61 to 63 travel as 41h
// with a sub-function).
std::unique_ptr<CModbusFunction> MakeFunction(CModbusGlobals* globals, uint32_t code, CModbusLayer* layer);

// The internal codes, in the order the framing layer creates them.
inline constexpr uint32_t kFunctionCodes[14] = {1, 2, 3, 4, 5, 6, 7, 15, 16, 20, 21, 61, 62, 63};

} // namespace ModbusLayer
