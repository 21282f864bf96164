#include "modbus/modbus_tcp_layer.h"

#include "driver/io_host.h"
#include "modbus/error_history.h"
#include "zolan/status.h"

namespace ModbusLayer {

constexpr size_t kHeaderSize = 6;

CModbusTCPLayer::CModbusTCPLayer(CModbusGlobals* globals, CIOHost* host, bool addressedFrom1)
    : CModbusLayer(globals, host, addressedFrom1)
{
    checksumEnabled_ = false;
}

int32_t CModbusTCPLayer::BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame)
{
    DataBuffer body;
    int32_t status = AppendSlaveField(request.slave, body);
    if (Z_SUCCEEDED(status))
        status = AppendPdu(request, data, body);
    if (Z_FAILED(status))
        return status;
    const uint16_t id = transactionId_++;
    const uint16_t length = static_cast<uint16_t>(body.Length());
    const uint8_t header[kHeaderSize] = {static_cast<uint8_t>(id >> 8),     static_cast<uint8_t>(id),    0, 0,
                                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    frame.Append(header, sizeof header);
    frame.Append(body.Data(), body.Length());
    return frame.HasError() || body.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

int32_t CModbusTCPLayer::BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame)
{
    return BuildFrame(request, &data, frame);
}

int32_t CModbusTCPLayer::BuildReadFrame(const FunctionRequest& request, DataBuffer& frame)
{
    return BuildFrame(request, nullptr, frame);
}

int32_t CModbusTCPLayer::ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame)
{
    DataBuffer header;
    int32_t status = Host()->Sgets(&header, kHeaderSize);
    if (Z_FAILED(status))
        return ReportReceiveFailure(status);
    for (size_t i = 0; i < 4; ++i) {
        if (header.At(i) != sentFrame.At(i)) {
            ReportError(this, true, ErrorEventServices::kProtocol, "ERROR: inconsistent Header or wrong transaction!");
            status = ZE_FAIL;
            break;
        }
    }
    if (Z_SUCCEEDED(status)) {
        const uint32_t length = (static_cast<uint32_t>(header.At(4)) << 8) | header.At(5);
        DataBuffer body;
        status = ReceiveHeader(body, answer, false);
        if (Z_SUCCEEDED(status) && length != body.Length()) {
            ReportError(this, true, ErrorEventServices::kProtocol,
                        "ERROR: invalid size on Modbus TCP header(size=%u/received=%u)!", length,
                        static_cast<uint32_t>(body.Length()));
            status = ZE_FAIL;
        }
    }
    SilenceAfter(status);
    return status;
}

} // namespace ModbusLayer
