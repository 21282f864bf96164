#include "modbus/modbus_tcp_layer.h"

#include "log/log_categories.h"
#include "modbus/error_history.h"
#include "zolan/status.h"

namespace ModbusLayer {

constexpr size_t kHeaderSize = 6;
// The longest body an MBAP header can announce: the unit identifier and a PDU of 253 bytes
// (a whole frame is at most 260 bytes).
constexpr uint32_t kLongestBody = 254;
// Answers to earlier transactions passed over in one receive before the stream counts as
// broken; the receive's deadline bounds them as well.
constexpr uint32_t kStaleAnswerLimit = 32;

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
    BeginReceive();
    int32_t status = ZS_OK;
    for (uint32_t skipped = 0;; ++skipped) {
        DataBuffer header;
        status = ReadChannel(header, kHeaderSize);
        if (Z_FAILED(status))
            return ReportReceiveFailure(status);
        const uint32_t length = (static_cast<uint32_t>(header.At(4)) << 8) | header.At(5);
        const bool protocol = header.At(2) == sentFrame.At(2) && header.At(3) == sentFrame.At(3);
        const bool transaction = header.At(0) == sentFrame.At(0) && header.At(1) == sentFrame.At(1);
        if (protocol && !transaction && length >= 1 && length <= kLongestBody && skipped < kStaleAnswerLimit) {
            // The answer to an earlier request that came after its time-out: it is passed over
            // by its length, and this request's own answer may follow it.
            Log(zlog::DRIVER, "Skipping an answer to transaction %u (%u bytes) while waiting for transaction %u",
                (static_cast<uint32_t>(header.At(0)) << 8) | header.At(1), length,
                (static_cast<uint32_t>(sentFrame.At(0)) << 8) | sentFrame.At(1));
            DataBuffer stale;
            status = ReadChannel(stale, length);
            if (Z_FAILED(status))
                return ReportReceiveFailure(status);
            continue;
        }
        if (!protocol || !transaction) {
            ReportError(this, true, ErrorEventServices::kProtocol, "ERROR: inconsistent Header or wrong transaction!");
            status = ZE_FAIL;
            break;
        }
        DataBuffer body;
        status = ReceiveHeader(body, answer, false);
        if (Z_SUCCEEDED(status) && length != body.Length()) {
            ReportError(this, true, ErrorEventServices::kProtocol,
                        "ERROR: invalid size on Modbus TCP header(size=%u/received=%u)!", length,
                        static_cast<uint32_t>(body.Length()));
            status = ZE_FAIL;
        }
        break;
    }
    SilenceAfter(status);
    return status;
}

} // namespace ModbusLayer
