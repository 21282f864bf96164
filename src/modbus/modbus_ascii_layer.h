// Modbus ASCII: ':' and the frame's bytes as upper-case hexadecimal character pairs, the LRC,
// then carriage return and line feed.
#pragma once

#include "modbus/modbus_layer.h"

namespace ModbusLayer {

class CModbusASCIILayer : public CModbusLayer {
public:
    using CModbusLayer::CModbusLayer;

    // The pair carriage return, line feed decodes to this value (the terminator).
    static constexpr uint8_t kTerminator = 0xDA;

    int32_t AppendData(const DataBuffer& data, DataBuffer& frame) override;
    int32_t AppendByte(uint8_t byte, DataBuffer& frame) override;
    int32_t ReceiveByte(uint8_t* byte) override;
    int32_t ReceiveBytes(DataBuffer& buffer, int32_t count) override;
    uint8_t SentPduByte(const DataBuffer& copy, size_t index) override;
    int32_t BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame) override;
    int32_t BuildReadFrame(const FunctionRequest& request, DataBuffer& frame) override;
    int32_t ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame) override;
    uint32_t GetMode() override { return 1; }

    // Decodes two characters; false for a pair that is neither hexadecimal nor CR LF.
    static bool DecodePair(uint8_t first, uint8_t second, uint8_t& byte);

protected:
    // ':', two characters for each of up to 257 bytes (slave field, PDU, LRC), CR LF.
    uint32_t LongestAnswerBytes() const override { return 1 + 2 * 257 + 2; }

private:
    int32_t BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame);
    int32_t InvalidCharacter();
    int32_t FindPrefix();
};

} // namespace ModbusLayer
