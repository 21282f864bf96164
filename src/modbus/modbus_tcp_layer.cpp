#include "modbus/modbus_tcp_layer.h"

#include <algorithm>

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
// The fewest body bytes the parse of any answer reads: the unit identifier, the function code
// and the first byte after it (byte count, exception code, status or echo).
constexpr uint32_t kShortestBody = 3;

CModbusTCPLayer::CModbusTCPLayer(CModbusGlobals* globals, CIOHost* host, bool addressedFrom1)
    : CModbusLayer(globals, host, addressedFrom1)
{
    checksumEnabled_ = false;
}

int32_t CModbusTCPLayer::AppendBytes(const uint8_t* bytes, size_t count, DataBuffer& frame)
{
    frame.Append(bytes, count);
    return frame.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

int32_t CModbusTCPLayer::BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame)
{
    // The header goes first with its length left open, and the body after it in place.
    const size_t start = frame.Length();
    const uint8_t open[kHeaderSize] = {};
    frame.Append(open, sizeof open);
    int32_t status = AppendSlaveField(request.slave, frame);
    if (Z_SUCCEEDED(status))
        status = AppendPdu(request, data, frame);
    if (Z_FAILED(status)) {
        frame.Truncate(start);
        return status;
    }
    const uint16_t id = transactionId_++;
    if (frame.HasError())
        return ZE_OUTOFMEMORY;
    const uint16_t length = static_cast<uint16_t>(frame.Length() - start - kHeaderSize);
    uint8_t* header = frame.Data() + start;
    header[0] = static_cast<uint8_t>(id >> 8);
    header[1] = static_cast<uint8_t>(id);
    header[4] = static_cast<uint8_t>(length >> 8);
    header[5] = static_cast<uint8_t>(length);
    return ZS_OK;
}

int32_t CModbusTCPLayer::BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame)
{
    return BuildFrame(request, &data, frame);
}

int32_t CModbusTCPLayer::BuildReadFrame(const FunctionRequest& request, DataBuffer& frame)
{
    return BuildFrame(request, nullptr, frame);
}

uint32_t CModbusTCPLayer::AnswerBodyLength(const DataBuffer& sentFrame) const
{
    const DataBuffer& pdu = SentPdu();
    if (pdu.Empty() || sentFrame.Length() < kHeaderSize + pdu.Length())
        return 0;
    const uint32_t unit = static_cast<uint32_t>(sentFrame.Length() - kHeaderSize - pdu.Length());
    const uint32_t quantity = (static_cast<uint32_t>(pdu.At(3)) << 8) | pdu.At(4);
    switch (pdu.At(0)) {
    case kReadCoils:
    case kReadDiscreteInputs:
        return pdu.Length() == 5 && quantity <= 2000 ? unit + 2 + (quantity + 7) / 8 : 0;
    case kReadHoldingRegisters:
    case kReadInputRegisters:
        return pdu.Length() == 5 && quantity <= 125 ? unit + 2 + 2 * quantity : 0;
    case kWriteSingleCoil:
    case kWriteSingleRegister:
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
        return unit + 5;
    default:
        return 0;
    }
}

int32_t CModbusTCPLayer::ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame)
{
    BeginReceiveOnFirstRead();
    int32_t status = ZS_OK;
    for (uint32_t skipped = 0;; ++skipped) {
        uint8_t header[kHeaderSize] = {};
        status = ReadChannel(header, kHeaderSize);
        if (Z_FAILED(status))
            return ReportReceiveFailure(status);
        const uint32_t length = (static_cast<uint32_t>(header[4]) << 8) | header[5];
        const bool protocol = header[2] == sentFrame.At(2) && header[3] == sentFrame.At(3);
        const bool transaction = header[0] == sentFrame.At(0) && header[1] == sentFrame.At(1);
        if (protocol && !transaction && length >= 1 && length <= kLongestBody && skipped < kStaleAnswerLimit) {
            // The answer to an earlier request that came after its time-out: it is passed over
            // by its length, and this request's own answer may follow it.
            Log(zlog::DRIVER, "Skipping an answer to transaction %u (%u bytes) while waiting for transaction %u",
                (static_cast<uint32_t>(header[0]) << 8) | header[1], length,
                (static_cast<uint32_t>(sentFrame.At(0)) << 8) | sentFrame.At(1));
            uint8_t stale[kLongestBody];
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
        // The body comes in one read when the header announces the length of this request's
        // answer; otherwise only the bytes every answer has are read ahead, and the parse reads
        // on by what it finds, so that a body shorter than its header says fails by its length
        // rather than waiting for bytes that do not come.
        // Outside a request (a frame nobody asked for) nothing is read ahead: its parse stops
        // after the function code.
        const bool request = sentFrame.Length() > kHeaderSize;
        const uint32_t ahead = !request ? 0
                               : length == AnswerBodyLength(sentFrame) && length <= kLongestBody
                                   ? length
                                   : std::min(length, kShortestBody);
        uint8_t bytes[kLongestBody];
        if (ahead > 0) {
            status = ReadChannel(bytes, ahead);
            if (Z_FAILED(status)) {
                status = ReportReceiveFailure(status);
                break;
            }
            Stage(bytes, ahead);
        }
        DataBuffer body;
        status = ReceiveHeader(body, answer, false);
        Unstage();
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
