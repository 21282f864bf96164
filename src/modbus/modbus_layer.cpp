/*
 * Turns function requests into Modbus frames, sends them through the host and checks what comes
 * back. Execute is the entry point: under one lock it picks the handler for the function code,
 * builds the frame, sends it, and for anything but a broadcast write waits for the answer and
 * checks it. Receiving reads staged bytes first and then the channel, and every channel read of
 * one request shares a deadline started on its first read. The per-request fields are set in order
 * and read later: expectedSlave_, sentPdu_ and reverseData_ while the frame is built,
 * receivedSlave_, receivedFunction_ and the exception fields in ReceiveHeader, and all of them in
 * CheckAnswer.
 */
#include "modbus/modbus_layer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "driver/io_host.h"
#include "log/log_categories.h"
#include "modbus/error_history.h"
#include "modbus/exception_reporter.h"
#include "modbus/modbus_function.h"
#include "phys/channel_owner.h"
#include "phys/physical_layer.h"
#include "platform/clock.h"
#include "zolan/status.h"

namespace ModbusLayer {

using namespace ErrorEventServices;

namespace {

// A request that failed before any answer was received (its frame did not go out, or the
// channel went down first): no receive reported it, so it is reported here, as a connection
// error (not logged, like the receive failures; the channel logs its own).
int32_t ReportSendFailure(const CIOApi* context, int32_t status)
{
    // Out of memory gets its own category; any other status is passed on in hex. The status is
    // returned unchanged so the caller can return the call as its result.
    if (status == ZE_OUTOFMEMORY)
        ReportError(context, false, kOutOfMemory, "Connection out of memory!");
    else
        ReportError(context, false, kConnection, "Connection error sending frame (HR = 0x%08X)!",
                    static_cast<uint32_t>(status));
    return status;
}

} // namespace

// Each code in kFunctionCodes gets a handler from MakeFunction, but only handlers that were made
// are entered in table_, indexed by the code itself. A code left out of the table makes Execute
// return ZE_UNEXPECTED.
CModbusLayer::CModbusLayer(CModbusGlobals* globals, CIOHost* host, bool addressedFrom1)
    : TIOApi<CModbusGlobals>(globals), host_(host), addressedFrom1_(addressedFrom1), lastReceiveStatus_(ZE_UNEXPECTED)
{
    for (size_t i = 0; i < std::size(kFunctionCodes); ++i) {
        functions_[i] = MakeFunction(globals, kFunctionCodes[i], this);
        if (functions_[i])
            table_[kFunctionCodes[i]] = functions_[i].get();
    }
}

CModbusLayer::~CModbusLayer() = default;

// HasError is checked after the append, so an error left by any earlier append to the same frame
// also comes back as ZE_OUTOFMEMORY.
int32_t CModbusLayer::AppendData(const DataBuffer& data, DataBuffer& frame)
{
    frame.Append(data.Data(), data.Length());
    return frame.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

int32_t CModbusLayer::AppendByte(uint8_t byte, DataBuffer& frame)
{
    frame.AppendByte(byte);
    return frame.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

// Stops at the first byte that fails; the bytes appended before it stay in the frame.
int32_t CModbusLayer::AppendBytes(const uint8_t* bytes, size_t count, DataBuffer& frame)
{
    for (size_t i = 0; i < count; ++i) {
        const int32_t status = AppendByte(bytes[i], frame);
        if (Z_FAILED(status))
            return status;
    }
    return ZS_OK;
}

// Maps a receive status to its error category, unlogged, and returns it unchanged, so every
// receive path can end with return ReportReceiveFailure(status).
int32_t CModbusLayer::ReportReceiveFailure(int32_t status)
{
    switch (status) {
    case ZE_TIMEOUT:
        ReportError(this, false, kTimeout, "TIMEOUT ERROR: slave device does not respond!");
        break;
    case ZE_UNEXPECTED:
        ReportError(this, false, kInternal, "Connection Internal Error!");
        break;
    case ZE_OUTOFMEMORY:
        ReportError(this, false, kOutOfMemory, "Connection out of memory!");
        break;
    default:
        ReportError(this, false, kConnection, "Connection error receiving frame (HR = 0x%08X)!",
                    static_cast<uint32_t>(status));
        break;
    }
    return status;
}

// Staged bytes are served before the channel is read. The byte is zeroed before a channel read, so
// a failed read leaves 0 and not stale data.
int32_t CModbusLayer::ReceiveByte(uint8_t* byte)
{
    if (stagedLeft_ > 0) {
        *byte = *staged_++;
        --stagedLeft_;
        return ZS_OK;
    }
    *byte = 0;
    int32_t status = ReadChannel(byte, 1);
    return Z_FAILED(status) ? ReportReceiveFailure(status) : ZS_OK;
}

// A count of zero or less is reported as a receive failure with ZE_INVALIDARG. Otherwise the count
// is taken from the staged bytes as far as they go, and only the rest is read from the channel.
int32_t CModbusLayer::ReceiveBytes(DataBuffer& buffer, int32_t count)
{
    if (count <= 0)
        return ReportReceiveFailure(ZE_INVALIDARG);
    uint32_t wanted = static_cast<uint32_t>(count);
    if (stagedLeft_ > 0) {
        const size_t n = std::min<size_t>(stagedLeft_, wanted);
        buffer.Append(staged_, n);
        staged_ += n;
        stagedLeft_ -= n;
        wanted -= static_cast<uint32_t>(n);
        if (wanted == 0)
            return buffer.HasError() ? ReportReceiveFailure(ZE_OUTOFMEMORY) : ZS_OK;
    }
    int32_t status = ReadChannel(buffer, wanted);
    return Z_FAILED(status) ? ReportReceiveFailure(status) : ZS_OK;
}

// Allows the larger of twice the time-out and the time-out plus one millisecond per byte of the
// longest answer, capped at UINT32_MAX. Timeout 1000 and 300 bytes give max(2000, 1300) = 2000;
// timeout 100 gives max(200, 400) = 400.
uint32_t CModbusLayer::ReceiveLimitMs(uint32_t timeoutMs) const
{
    const uint64_t twice = 2ull * timeoutMs;
    const uint64_t transfer = static_cast<uint64_t>(timeoutMs) + LongestAnswerBytes();
    const uint64_t limit = std::max(twice, transfer);
    return static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX));
}

// Uses 1000 ms when there is no layer or its time-out is 0, and stores an absolute tick for
// ReadBefore.
void CModbusLayer::StartDeadline(const CPhysicalLayer* layer)
{
    uint32_t timeout = 1000;
    if (layer != nullptr && layer->Timeout() != 0)
        timeout = layer->Timeout();
    deadlineMs_ = platform::TickCount64() + ReceiveLimitMs(timeout);
}

CModbusLayer::Channel::~Channel()
{
    if (held_ && layer_ != nullptr)
        layer_->Release();
}

// When this thread is already running a layer owned by this host, that layer is used and not held.
// Otherwise the host hands out a layer that is held, and the Channel destructor releases it.
CModbusLayer::Channel CModbusLayer::TakeChannel() const
{
    // Within the request's own run the channel is the one running it: no lock, no reference.
    CPhysicalLayer* running = CPhysicalLayer::RunningOnThisThread();
    if (running != nullptr && running->Owner() == static_cast<IChannelOwner*>(host_))
        return Channel(running, false);
    return Channel(host_->TakeLayer(), true);
}

// The channel is used only for its time-out and is released when this returns.
void CModbusLayer::BeginReceive()
{
    const Channel channel = TakeChannel();
    StartDeadline(channel.get());
}

int32_t CModbusLayer::ReadChannel(DataBuffer& buffer, uint32_t count)
{
    return ReadChannelInto(&buffer, nullptr, count);
}

int32_t CModbusLayer::ReadChannel(uint8_t* room, uint32_t count)
{
    return ReadChannelInto(nullptr, room, count);
}

int32_t CModbusLayer::NoChannel() const
{
    Log(zlog::DRIVER, "sgets failed, I/O interface is not connected (hr=%08X)!", static_cast<uint32_t>(ZE_FAIL));
    return ZE_FAIL;
}

// The deadline starts on the first read after Execute cleared it, so every read of one answer
// counts against the same limit. With a buffer, count bytes are grown and zeroed before reading;
// ZE_OUTOFMEMORY results when no room could be had.
int32_t CModbusLayer::ReadChannelInto(DataBuffer* buffer, uint8_t* room, uint32_t count)
{
    const Channel channel = TakeChannel();
    CPhysicalLayer* layer = channel.get();
    if (layer == nullptr)
        return NoChannel();
    if (deadlineMs_ == 0)
        StartDeadline(layer);
    if (buffer != nullptr) {
        room = buffer->Grow(count);
        if (room != nullptr)
            std::memset(room, 0, count);
    }
    return room != nullptr ? layer->ReadBefore(room, count, deadlineMs_) : ZE_OUTOFMEMORY;
}

// Reads the channel without the staged bytes. With withinSilence the deadline is the earlier of
// the request's deadline and now plus the channel's frame silence.
int32_t CModbusLayer::ReadDirect(uint8_t* byte, bool withinSilence)
{
    const Channel channel = TakeChannel();
    CPhysicalLayer* layer = channel.get();
    if (layer == nullptr)
        return NoChannel();
    if (deadlineMs_ == 0)
        StartDeadline(layer);
    uint64_t deadline = deadlineMs_;
    if (withinSilence)
        deadline = std::min<uint64_t>(deadline, platform::TickCount64() + layer->FrameSilenceMs());
    *byte = 0;
    return layer->ReadBefore(byte, 1, deadline);
}

// Reads at most kSilenceLimit bytes. The first failed read, usually the silence deadline passing,
// ends the wait.
void CModbusLayer::WaitSilence()
{
    // Each byte must come within the silence that ends a frame on this channel: the rest of
    // a bad frame is drained, and the line counts as silent once that pause has passed,
    // without waiting for the whole time-out.
    for (int read = 0; read < kSilenceLimit; ++read) {
        uint8_t byte;
        if (Z_FAILED(ReadDirect(&byte, true)))
            return;
    }
    Log(zlog::DRIVER, "WaitSilence: limit of %i bytes reached without finding silence!", kSilenceLimit);
}

// A time-out is skipped because the line is already quiet after one.
void CModbusLayer::SilenceAfter(int32_t status)
{
    if (Z_FAILED(status) && status != ZE_TIMEOUT && waitSilenceOnError_)
        WaitSilence();
}

// Records the slave that CheckAnswer and a synchronised ReceiveHeader compare against. With CMS
// addressing a slave above 254 goes out as 0xFF, high byte, low byte: slave 300 = 0x012C becomes
// FF 01 2C. Any other slave goes out as a single byte.
int32_t CModbusLayer::AppendSlaveField(uint16_t slave, DataBuffer& frame)
{
    expectedSlave_ = slave;
    if (cmsAddressing_ && slave > 254) {
        int32_t status = AppendByte(0xFF, frame);
        if (Z_SUCCEEDED(status))
            status = AppendByte(static_cast<uint8_t>(slave >> 8), frame);
        return Z_FAILED(status) ? status : AppendByte(static_cast<uint8_t>(slave), frame);
    }
    return AppendByte(static_cast<uint8_t>(slave), frame);
}

// sentPdu_ keeps the bytes appended here, from the function code on, so that CheckAnswer and the
// handler's CheckResponse can compare the answer with them. Reset functions get no data field
// appended.
int32_t CModbusLayer::AppendPdu(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame)
{
    const size_t start = frame.Length();
    // The frame order applies to the data field of read answers. A write's answer is an
    // echo of what was sent, so a write clears the flag: otherwise the order left by an
    // earlier read would reverse the echo and fail a write the slave carried out.
    reverseData_ = data == nullptr && request.reverseData != 0;
    int32_t status = currentFunction_->BuildRequest(request, frame);
    if (Z_SUCCEEDED(status) && data != nullptr && request.function != kResetMeter &&
        request.function != kResetMaxMinMemory)
        status = AppendData(*data, frame);
    sentPdu_.Clear();
    if (frame.Length() > start)
        sentPdu_.Append(frame.Data() + start, frame.Length() - start);
    return status;
}

// When synchronising, up to kSlaveAttempts addresses are read until one matches expectedSlave_;
// otherwise the first address is taken. The address is appended to frame in the same form it was
// received, and the sub-function byte is folded into the code as sub + kSubFunctionOffset.
int32_t CModbusLayer::ReceiveHeader(DataBuffer& frame, DataBuffer& answer, bool synchronise)
{
    exceptionFlag_ = false;
    uint16_t address = 0;
    bool found = false;
    for (int attempt = 0; attempt < kSlaveAttempts && !found; ++attempt) {
        uint8_t byte;
        int32_t status = ReceiveByte(&byte);
        if (Z_FAILED(status))
            return status;
        if (byte == 0xFF && cmsAddressing_) {
            uint8_t high, low;
            status = ReceiveByte(&high);
            if (Z_SUCCEEDED(status))
                status = ReceiveByte(&low);
            if (Z_FAILED(status))
                return status;
            address = static_cast<uint16_t>((high << 8) | low);
        } else {
            address = byte;
        }
        found = !synchronise || address == expectedSlave_;
    }
    if (!found) {
        ReportError(this, true, kProtocol,
                    "ERROR: slave address not received after %u retries - possibly receiving noise!",
                    static_cast<uint32_t>(kSlaveAttempts - 1));
        return ZE_FAIL;
    }
    receivedSlave_ = address;
    if (cmsAddressing_ && address >= 255) {
        frame.AppendByte(0xFF);
        frame.AppendByte(static_cast<uint8_t>(address >> 8));
    }
    frame.AppendByte(static_cast<uint8_t>(address));

    uint8_t code;
    int32_t status = ReceiveByte(&code);
    if (Z_FAILED(status))
        return status;
    frame.AppendByte(code);
    if (code == kSubFunctionCode) {
        uint8_t sub;
        status = ReceiveByte(&sub);
        if (Z_FAILED(status))
            return status;
        frame.AppendByte(sub);
        code = static_cast<uint8_t>(sub + kSubFunctionOffset);
    }
    receivedFunction_ = code & 0x7F;
    // An exception answer carries only its code byte. It returns success here so that CheckAnswer
    // can report the exception.
    if ((code & 0x80) != 0) {
        exceptionFlag_ = true;
        status = ReceiveByte(&exceptionCode_);
        if (Z_FAILED(status))
            return status;
        frame.AppendByte(exceptionCode_);
        return ZS_OK;
    }
    if (currentFunction_ == nullptr)
        return ZE_UNEXPECTED;
    status = currentFunction_->GetPDUDataField(answer, frame);
    // The data field is reversed only after a read whose request asked for it; AppendPdu clears
    // the flag for writes.
    if (Z_SUCCEEDED(status) && reverseData_)
        std::reverse(answer.Data(), answer.Data() + answer.Length());
    return status;
}

// Slave and function mismatches are both reported before the result is decided. An exception code
// has no sub-function byte, so its function is compared with the unmapped first byte of sentPdu_.
int32_t CModbusLayer::CheckAnswer(const DataBuffer& answer)
{
    int32_t result = ZS_OK;
    if (receivedSlave_ != expectedSlave_) {
        ReportError(this, true, kProtocol, "ERROR: packet received from wrong Cpu (expected=%02Xh, received=%02X)!",
                    expectedSlave_, receivedSlave_);
        result = ZE_FAIL;
    }
    uint32_t expected = SentPduByte(sentPdu_, 0) & 0x7F;
    if (expected == kSubFunctionCode && !exceptionFlag_)
        expected = static_cast<uint8_t>(SentPduByte(sentPdu_, 1) + kSubFunctionOffset);
    if (expected != receivedFunction_) {
        ReportError(this, true, kProtocol, "ERROR: expected function %u, received function %u!", expected,
                    receivedFunction_);
        result = ZE_FAIL;
    }
    // An exception always fails the request, whatever the handler would say.
    if (exceptionFlag_) {
        if (exceptionReporter_ != nullptr)
            exceptionReporter_->ReportException(this, receivedSlave_, expected, exceptionCode_, true);
        return ZE_FAIL;
    }
    if (exceptionReporter_ != nullptr)
        exceptionReporter_->ReportSuccess(this, receivedSlave_);
    // A failure from the handler's response check wins; otherwise the result of the address and
    // function comparison stands.
    int32_t status = currentFunction_ != nullptr ? currentFunction_->CheckResponse(answer, sentPdu_) : ZE_UNEXPECTED;
    return Z_FAILED(status) ? status : result;
}

int32_t CModbusLayer::ExecuteWrite(const FunctionRequest& request, const DataBuffer& data)
{
    return Execute(request, &data, nullptr);
}

int32_t CModbusLayer::ExecuteRead(const FunctionRequest& request, DataBuffer& answer)
{
    return Execute(request, nullptr, &answer);
}

// The lock serialises requests, because all the per-request fields are shared. The function code
// must be below the table size, or the request is refused.
int32_t CModbusLayer::Execute(const FunctionRequest& request, const DataBuffer* data, DataBuffer* answer)
{
    std::lock_guard<TicketLock> guard(lock_);
    // The receive of this request sets its own deadline.
    deadlineMs_ = 0;
    currentFunction_ = request.function < std::size(table_) ? table_[request.function] : nullptr;
    if (currentFunction_ == nullptr)
        return ZE_UNEXPECTED;
    // Each request starts without the status of an earlier failed receive, so that a time-out
    // is reported only for the request that timed out; still 0 after a failure, it says that
    // no receive failed.
    lastReceiveStatus_ = ZS_OK;
    FunctionRequest copy = request;
    // Only the copy that is sent is shifted: address 40 goes out as 39.
    if (addressedFrom1_)
        copy.startAddress = static_cast<uint16_t>(copy.startAddress - 1);
    DataBuffer frame;
    int32_t result = data != nullptr ? BuildWriteFrame(copy, *data, frame) : BuildReadFrame(copy, frame);
    if (Z_SUCCEEDED(result)) {
        // A broadcast write (slave 0) is only sent, since no answer comes back. Write file record
        // is refused as a broadcast.
        if (data != nullptr && request.slave == 0) {
            if (request.function == kWriteFileRecord) {
                ReportError(this, true, kConfiguration, "Error: broadcast is not supported to write function %u!",
                            request.function);
                result = ZE_FAIL;
            } else {
                result = host_->Send(&frame);
                if (Z_FAILED(result))
                    ReportSendFailure(this, result);
            }
        } else {
            DataBuffer local;
            // A write's answer, its echo, goes into a local buffer that is only checked.
            DataBuffer& received = answer != nullptr ? *answer : local;
            int32_t status = host_->SendAndReceive(&frame, &received);
            if (Z_SUCCEEDED(status)) {
                result = CheckAnswer(received);
                if (Z_FAILED(result) && waitSilenceOnError_)
                    WaitSilence();
            } else if (lastReceiveStatus_ == ZS_OK) {
                result = ReportSendFailure(this, status);
            } else {
                result = lastReceiveStatus_ == ZE_TIMEOUT ? ZE_TIMEOUT : status;
            }
        }
    }
    // Clears the per-request state, so a receive outside Execute finds no handler and starts a
    // deadline of its own.
    currentFunction_ = nullptr;
    deadlineMs_ = 0;
    return result;
}

} // namespace ModbusLayer
