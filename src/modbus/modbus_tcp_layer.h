// Modbus TCP: the unit identifier and the PDU behind the MBAP header, without a checksum. An
// answer that carries another transaction identifier (one that came after its request timed
// out) is passed over by the length in its header, and the receive goes on waiting for its
// own answer.
#pragma once

#include "modbus/modbus_layer.h"

namespace ModbusLayer {

class CModbusTCPLayer : public CModbusLayer {
public:
    CModbusTCPLayer(CModbusGlobals* globals, CIOHost* host, bool addressedFrom1);

    int32_t AppendBytes(const uint8_t* bytes, size_t count, DataBuffer& frame) override;
    uint8_t SentPduByte(const DataBuffer& copy, size_t index) override { return copy.At(index); }
    int32_t BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame) override;
    int32_t BuildReadFrame(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame) override;
    uint32_t GetMode() override { return 2; }

    uint16_t NextTransactionId() const { return transactionId_; }

private:
    int32_t BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame);
    // The body length (unit identifier and PDU) of the normal answer to the sent request, 0
    // when it is not known before the answer says it.
    uint32_t AnswerBodyLength(const DataBuffer& sentFrame) const;

    uint16_t transactionId_ = 0;
};

} // namespace ModbusLayer
