// Modbus RTU: binary frames closed by the CRC-16.
#pragma once

#include "modbus/modbus_layer.h"

namespace ModbusLayer {

class CModbusRTULayer : public CModbusLayer {
public:
    using CModbusLayer::CModbusLayer;

    uint8_t SentPduByte(const DataBuffer& copy, size_t index) override { return copy.At(index); }
    int32_t BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame) override;
    int32_t BuildReadFrame(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame) override;
    uint32_t GetMode() override { return 0; }

protected:
    // Slave field (at most 3 bytes with CMS addressing), PDU and CRC.
    uint32_t LongestAnswerBytes() const override { return 258; }
    // Slave field, PDU and (when enabled) the CRC.
    int32_t BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame);
};

} // namespace ModbusLayer
