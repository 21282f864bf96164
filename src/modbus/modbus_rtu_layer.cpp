/*
 * Builds Modbus RTU frames as the slave field, the PDU and a CRC-16 sent low byte first, and
 * receives answers by letting the base layer find the slave address and read the PDU before the
 * two CRC bytes are read and checked. The write and read builders share one routine that differs
 * only in whether a data buffer is passed. A receive starts its deadline first and ends in the
 * base layer's wait for silence after a failure.
 */
#include "modbus/modbus_rtu_layer.h"

#include "modbus/crc.h"
#include "modbus/error_history.h"
#include "zolan/status.h"

namespace ModbusLayer {

int32_t CModbusRTULayer::BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame)
{
    int32_t status = AppendSlaveField(request.slave, frame);
    if (Z_SUCCEEDED(status))
        status = AppendPdu(request, data, frame);
    if (Z_SUCCEEDED(status) && checksumEnabled_) {
        uint16_t crc = Crc16(frame.Data(), frame.Length());
        frame.AppendByte(static_cast<uint8_t>(crc & 0xFF));
        frame.AppendByte(static_cast<uint8_t>(crc >> 8));
    }
    // Allocation failures of the appends above are caught once here, after all of them.
    if (Z_SUCCEEDED(status) && frame.HasError())
        status = ZE_OUTOFMEMORY;
    return status;
}

int32_t CModbusRTULayer::BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame)
{
    return BuildFrame(request, &data, frame);
}

int32_t CModbusRTULayer::BuildReadFrame(const FunctionRequest& request, DataBuffer& frame)
{
    return BuildFrame(request, nullptr, frame);
}

int32_t CModbusRTULayer::ReceiveFrame(DataBuffer& answer, DataBuffer&)
{
    BeginReceive();
    DataBuffer frame;
    int32_t status = ReceiveHeader(frame, answer, true);
    if (Z_SUCCEEDED(status) && checksumEnabled_) {
        status = ReceiveBytes(frame, 2);
        // Run over the frame with its own CRC appended, the CRC-16 comes to 0 when the bytes are
        // intact.
        if (Z_SUCCEEDED(status) && verifyChecksum_ && Crc16(frame.Data(), frame.Length()) != 0) {
            uint16_t crc = Crc16(frame.Data(), frame.Length() - 2);
            ReportError(this, true, ErrorEventServices::kProtocol, "ERROR: invalid checksum (expected 0x%04X)!",
                        static_cast<uint32_t>(((crc & 0xFF) << 8) | (crc >> 8)));
            status = ZE_FAIL;
        }
    }
    SilenceAfter(status);
    return status;
}

} // namespace ModbusLayer
