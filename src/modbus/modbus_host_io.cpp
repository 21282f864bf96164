// Tag reads and writes of the Modbus host, and the requests they are made of: typed reads
// and writes, split reads and writes for data beyond one PDU, raw block reads, the swap
// delay and the time-out rule.
#include <algorithm>
#include <cmath>
#include <vector>

#include "log/log_categories.h"
#include "modbus/error_history.h"
#include "modbus/modbus_host.h"
#include "modbus/parse_blob.h"
#include "platform/clock.h"
#include "zolan/status.h"

using namespace ErrorEventServices;

namespace {

bool IsMeterReset(int32_t f) { return f == kResetMeter || f == kResetMaxMinMemory; }

// The data bytes one request of the function may carry: what fits into the PDU, and for
// bits no more than the protocol allows in one request (2000 coils or inputs read, 1968
// coils written), since slaves refuse larger quantities.
uint32_t Capacity(const CIOApi* context, uint32_t maxPduSize, uint32_t function)
{
    uint32_t bytes = ModbusHelpers::GetFuncExtraBytes(context, maxPduSize, function);
    if (function == kReadCoils || function == kReadDiscreteInputs)
        bytes = std::min<uint32_t>(bytes, 2000 / 8);
    else if (function == kWriteMultipleCoils)
        bytes = std::min<uint32_t>(bytes, 1968 / 8);
    return bytes;
}

// Bytes the elements of the request take on the wire; the exception status is one byte.
uint32_t WireBytes(const FunctionRequest& f)
{
    if (f.function == kReadExceptionStatus)
        return 1;
    return ModbusHelpers::IsBitFunction(f.function) ? (static_cast<uint32_t>(f.quantity) + 7) / 8
                                                    : static_cast<uint32_t>(f.quantity) * 2;
}

// Replaces the caller's value only once the new content is complete, so that a failed
// request leaves the value as it was.
class ValueUnderConstruction {
public:
    ValueUnderConstruction() : handle_(hvCreate()) {}
    ~ValueUnderConstruction()
    {
        if (handle_ != 0)
            hvRelease(handle_);
    }
    HVALUE get() const { return handle_; }
    int32_t MoveTo(HVALUE target) { return hvCopy(target, handle_) ? ZS_OK : ZE_OUTOFMEMORY; }

private:
    HVALUE handle_;
};

// Turns the caller's value into the result in place, which saves building the result aside
// and copying it over. What the value held is kept (a copy, unless it was empty) and put back
// when the result cannot be completed, so that a failed request still leaves the value as it
// was; a completed result starts from a new value's state, as the copied one did.
class ValueInPlace {
public:
    explicit ValueInPlace(HVALUE target) : target_(target), empty_(hvGetType(target) == HV_NULL)
    {
        // An empty value is put back as its quality and time stamp, any other as a copy.
        if (empty_) {
            quality_ = hvGetQuality(target);
            timestamp_ = hvGetTimestamp(target);
        } else {
            backup_ = hvClone(target);
        }
    }
    ~ValueInPlace()
    {
        if (backup_ != 0)
            hvRelease(backup_);
    }
    ValueInPlace(const ValueInPlace&) = delete;
    ValueInPlace& operator=(const ValueInPlace&) = delete;

    // Empties the value; false (nothing changed) when what it held could not be kept.
    bool Begin() { return (backup_ != 0 || empty_) && hvClear(target_) != 0; }
    void Restore()
    {
        if (backup_ != 0) {
            hvCopy(target_, backup_);
            return;
        }
        hvClear(target_);
        hvSetQuality(target_, quality_);
        hvSetTimestamp(target_, timestamp_);
    }

private:
    HVALUE target_;
    bool empty_;
    uint8_t quality_ = 0;
    double timestamp_ = 0;
    HVALUE backup_ = 0;
};

} // namespace

void CModbusHost::SwapDelay(uint16_t slave, bool write)
{
    const ModbusSettings& s = ModbusGlobals()->Settings();
    if (!s.useSwapAddressDelay)
        return;
    const uint16_t last = lastSwapSlave_;
    const uint16_t none = write ? 0 : 0xFFFF;
    if (last != none && last != slave) {
        Log(zlog::DRIVER, "Swap Delay %ums...", s.swapAddressDelay.load());
        platform::SleepMs(s.swapAddressDelay);
        lastSwapSlave_ = slave;
    } else if (!write) {
        lastSwapSlave_ = slave;
    }
}

int32_t CModbusHost::Execute(const FunctionRequest& request, const DataBuffer* data, DataBuffer* answer)
{
    std::shared_ptr<ModbusLayer::CModbusLayer> framing = Framing();
    if (!framing)
        return NoFraming();
    const FramingInUse inUse(this, framing.get());
    int32_t status = data != nullptr ? framing->ExecuteWrite(request, *data) : framing->ExecuteRead(request, *answer);
    if (status == ZE_TIMEOUT && reconnectAfterTimeout_ && IsConnected()) {
        Log(zlog::DRIVER, "-> Reseting connection due to TIMEOUT...");
        GoOffline();
        GoOnline(true);
    }
    return status;
}

int32_t CModbusHost::Read(IORequest* record, HVALUE value)
{
    if (!hasFraming_)
        return NoFraming();
    const bool blob = record->version >= 5 && record->parseBlob != nullptr;
    if (!blob && Z_FAILED(ValidateAddress(*record)))
        return ZE_INVALIDARG;
    if (!blob && record->n2 == kTagExceptionStatus)
        return reporter_.ReadExceptionStatus(DefaultSlave(record->n1), value, record->count);
    if (!blob && record->n2 == kTagErrorHistory) {
        std::lock_guard<std::mutex> guard(historyLock_);
        if (errorHistory_)
            return ReadErrorHistory(value, record->count);
    }
    if (!IsConnected())
        return NotConnected();
    ModbusRequest request;
    int32_t status = BuildRequest(*record, false, request);
    if (Z_FAILED(status))
        return status;
    if (request.readFunction == 66 || request.readFunction == 67 || request.readFunction == 68)
        return SequenceOfEvents(*record, request);
    status = CheckRequest(request, false);
    if (Z_FAILED(status))
        return status;
    SwapDelay(request.slave, false);
    SetContext(*record, request);
    return blob ? RawBlockRead(request, value) : TypedRead(request, value);
}

int32_t CModbusHost::Write(IORequest* record, HVALUE value)
{
    if (!Framing())
        return NoFraming();
    const bool blob = record->version >= 5 && record->parseBlob != nullptr;
    if (!blob && Z_FAILED(ValidateAddress(*record)))
        return ZE_INVALIDARG;
    if (!blob && record->n2 == kTagExceptionStatus)
        return reporter_.WriteExceptionStatus(DefaultSlave(record->n1), value);
    if (!blob && record->n2 == kTagWaitSilence && IsConnected()) {
        Framing()->WaitSilence();
        return ZS_OK;
    }
    if (!IsConnected())
        return NotConnected();
    ModbusRequest request;
    int32_t status = BuildRequest(*record, true, request);
    if (Z_FAILED(status))
        return status;
    // Sequence-of-events operations are read only: the request check refuses them here.
    status = CheckRequest(request, true);
    if (Z_FAILED(status))
        return status;
    SwapDelay(request.slave, true);
    SetContext(*record, request);
    status = TypedWrite(request, value);
    return Z_FAILED(status) ? status : ZS_OK;
}

// The sequence-of-events tables have readers of their own, which this build does not have
// yet: a read record that carries the write service is refused as it always is, reads fail
// with a clear message.
int32_t CModbusHost::SequenceOfEvents(const IORequest& record, const ModbusRequest& request)
{
    const char* kinds[3][2] = {{"ERROR: write operation not allowed for GE SOE tag!", "GE SOE"},
                               {"ERROR: write operation not allowed for SP SOE tags!", "SP SOE"},
                               {"ERROR: write operation not allowed for Gen SOE tags!", "Gen SOE"}};
    const int kind = request.readFunction - 66;
    if ((record.service & ZSVC_WRITE) != 0) {
        ReportError(this, true, kConfiguration, "%s", kinds[kind][0]);
        return ZE_INVALIDARG;
    }
    if (kind == 0 && request.slave == 0) {
        ReportError(this, true, kConfiguration,
                    "ERROR: invalid slave address (broadcast not supported for read operations)!");
        return ZE_INVALIDARG;
    }
    ReportError(this, true, kConfiguration, "ERROR: %s tables are not supported by this driver build!", kinds[kind][1]);
    return ZE_NOTIMPL;
}

int32_t CModbusHost::TypedRead(const ModbusRequest& request, HVALUE value)
{
    const FunctionRequest f = MakeFunctionRequest(request);
    const uint32_t bytes = WireBytes(f);
    const uint32_t maxPdu = ModbusGlobals()->Settings().maxPduSize;
    const bool reset = IsMeterReset(request.readFunction);
    DataBuffer answer;
    int32_t status;
    const bool split = !reset && Capacity(this, maxPdu, static_cast<uint32_t>(request.readFunction)) < bytes;
    if (split)
        status = SplitRead(request, answer);
    else
        status = Execute(f, nullptr, &answer);
    if (Z_FAILED(status) || reset)
        return status;
    ValueInPlace result(value);
    if (!result.Begin())
        return ZE_OUTOFMEMORY;
    if (!IsUserType(request) && !hvMakeArray(value, HV_HVAL, request.count)) {
        result.Restore();
        return ZE_UNEXPECTED;
    }
    // A split read has left out the bytes before the first element already.
    const uint32_t leading = split ? 0 : LeadingBytes(request, f);
    // The value was emptied above: it is a valid handle, which its caller holds.
    status = casts_.GetHeldValue(request, answer, value, request.bitNumber, leading);
    if (Z_FAILED(status)) {
        result.Restore();
        return status;
    }
    return ZS_OK;
}

int32_t CModbusHost::TypedWrite(const ModbusRequest& request, HVALUE value)
{
    FunctionRequest f = MakeFunctionRequest(request);
    const uint32_t bytes = WireBytes(f);
    const uint32_t maxPdu = ModbusGlobals()->Settings().maxPduSize;
    const bool reset = IsMeterReset(request.writeFunction);
    if (!reset && Capacity(this, maxPdu, static_cast<uint32_t>(request.writeFunction)) < bytes)
        return SplitWrite(request, value);
    DataBuffer data;
    if (!reset) {
        int32_t status = casts_.SetData(request, value, data, 0);
        if (Z_FAILED(status))
            return status;
    }
    return Execute(f, &data, nullptr);
}

int32_t CModbusHost::SplitWrite(const ModbusRequest& request, HVALUE value)
{
    DataBuffer all;
    int32_t status = casts_.SetData(request, value, all, 0);
    if (Z_FAILED(status))
        return status;
    FunctionRequest f = MakeFunctionRequest(request);
    const bool bits = ModbusHelpers::IsBitFunction(f.function);
    const uint32_t capacity = Capacity(this, ModbusGlobals()->Settings().maxPduSize, f.function);
    if (capacity == 0)
        return ZE_INVALIDARG;
    uint32_t remainingElements = f.quantity;
    size_t offset = 0;
    while (offset < all.Length()) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(all.Length() - offset, capacity));
        const uint32_t quantity = bits ? std::min(chunk * 8, remainingElements) : chunk / 2;
        f.quantity = static_cast<uint16_t>(quantity);
        DataBuffer piece;
        piece.Append(all.Data() + offset, chunk);
        status = Execute(f, &piece, nullptr);
        if (Z_FAILED(status))
            return status;
        f.startAddress = static_cast<uint16_t>(f.startAddress + quantity);
        remainingElements -= std::min(remainingElements, quantity);
        offset += chunk;
    }
    return ZS_OK;
}

int32_t CModbusHost::SplitRead(const ModbusRequest& request, DataBuffer& buffer)
{
    FunctionRequest f = MakeFunctionRequest(request);
    const bool bits = ModbusHelpers::IsBitFunction(f.function);
    const uint32_t bytes = WireBytes(f);
    // The bytes before the first element in the first register (elements of an odd number
    // of bytes from inside a register) are left out; the request's registers cover them. A
    // structure request already begins where the decoder starts: at the first element's
    // field, or at the start of its structure.
    const uint32_t skip = LeadingBytes(request, f);
    const uint32_t capacity = Capacity(this, ModbusGlobals()->Settings().maxPduSize, f.function);
    if (capacity == 0)
        return ZE_INVALIDARG;
    uint32_t remaining = bytes;
    // Bits are asked for no further than the last one requested: rounded up to whole bytes,
    // a request that ends at the last address would go past it.
    uint32_t remainingBits = bits ? f.quantity : 0;
    bool first = true;
    while (remaining > 0) {
        const uint32_t chunk = std::min(remaining, capacity);
        const uint32_t quantity = bits ? std::min(chunk * 8, remainingBits) : chunk / 2;
        if (quantity == 0)
            break;
        f.quantity = static_cast<uint16_t>(quantity);
        DataBuffer answer;
        int32_t status = Execute(f, nullptr, &answer);
        if (Z_FAILED(status))
            return status;
        const size_t from = first ? std::min<size_t>(skip, answer.Length()) : 0;
        buffer.Append(answer.Data() + from, answer.Length() - from);
        first = false;
        f.startAddress = static_cast<uint16_t>(f.startAddress + quantity);
        remainingBits -= bits ? quantity : 0;
        remaining -= chunk;
    }
    return buffer.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

int32_t CModbusHost::RawBlockRead(const ModbusRequest& request, HVALUE value)
{
    ModbusRequest raw = request;
    FunctionRequest f = MakeFunctionRequest(raw);
    DataBuffer answer;
    int32_t status = Execute(f, nullptr, &answer);
    if (Z_FAILED(status))
        return status;
    ValueUnderConstruction fresh;
    if (!hvMakeArray(fresh.get(), HV_U16, request.count))
        return ZE_UNEXPECTED;
    const bool bits = ModbusHelpers::IsBitFunction(f.function);
    for (uint16_t i = 0; i < request.count; ++i) {
        uint16_t x = bits ? static_cast<uint16_t>((answer.At(i / 8) >> (i % 8)) & 1)
                          : static_cast<uint16_t>((answer.At(2u * i) << 8) | answer.At(2u * i + 1));
        hvSetElemU16(fresh.get(), i, x);
    }
    return fresh.MoveTo(value);
}
