/*
 * Keeps three records per slave under one recursive mutex: its request context, its current
 * exception record and a pending good-answer record. An exception replaces the current record. A
 * good answer that follows an exception is only parked as pending, so the exception stays visible
 * until the status tag is read. ReadExceptionStatus writes the current record into the tag and
 * then promotes a newer pending record. WriteExceptionStatus replaces the current record with the
 * tag's value.
 */
#include "modbus/exception_reporter.h"

#include "modbus/error_history.h"
#include "zolan/status.h"

namespace ModbusLayer {

const char* ExceptionText(uint8_t code)
{
    switch (code) {
    case 1:
        return "ILLEGAL FUNCTION";
    case 2:
        return "ILLEGAL DATA ADDRESS";
    case 3:
        return "ILLEGAL DATA VALUE";
    case 4:
        return "SLAVE DEVICE FAILURE";
    case 5:
        return "ACKNOWLEDGE";
    case 6:
        return "SLAVE DEVICE BUSY";
    case 7:
        return "NEGATIVE ACKNOWLEDGE";
    case 8:
        return "MEMORY PARITY ERROR";
    case 10:
        return "GATEWAY PATHS NOT AVAILABLE";
    case 11:
        return "GATEWAY PROBLEM: TARGETED DEVICE FAILED TO RESPOND";
    default:
        return "Unknown exception code";
    }
}

int32_t CMBExceptionReporter::ReportException(const CIOApi* logContext, uint16_t slave, uint32_t, uint8_t code,
                                              bool log)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        Record(slave, code);
    }
    // The log call is made after the lock has been released.
    if (log)
        ReportError(logContext, true, ErrorEventServices::kException, "MODBUS exception response - type %u(%s)!", code,
                    ExceptionText(code));
    return ZS_OK;
}

CMBExceptionReporter::ExceptionRecord CMBExceptionReporter::RecordOf(uint16_t slave, uint8_t code)
{
    // operator[] creates a zero context for a slave that never had one set, so its record fields
    // are then 0.
    const Context& c = context_[slave];
    return ExceptionRecord{code, c.n2, c.n3, c.n4, c.blockSize, hvGetCurrentTimeSeconds()};
}

void CMBExceptionReporter::Record(uint16_t slave, uint8_t code)
{
    current_[slave] = RecordOf(slave, code);
    // A new exception cancels a pending good answer, so the next read still shows this exception.
    pendingIsNewer_.erase(slave);
}

int32_t CMBExceptionReporter::ReportSuccess(const CIOApi*, uint16_t slave)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ExceptionRecord& current = current_[slave];
    // With no exception showing, a good answer replaces the current record at once.
    if (current.code == 0) {
        current = RecordOf(slave, 0);
        if (!pendingIsNewer_.empty())
            pendingIsNewer_.erase(slave);
        return ZS_OK;
    }
    const Context& c = context_[slave];
    pending_[slave] = ExceptionRecord{0, c.n2, c.n3, c.n4, c.blockSize, hvGetCurrentTimeSeconds()};
    pendingIsNewer_.insert(slave);
    return ZS_OK;
}

void CMBExceptionReporter::SetRequestContext(uint16_t slave, uint16_t n2, uint16_t n3, uint16_t n4, uint16_t blockSize)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    context_[slave] = Context{n2, n3, n4, blockSize};
}

CMBExceptionReporter::ExceptionRecord CMBExceptionReporter::Current(uint16_t slave) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = current_.find(slave);
    return it != current_.end() ? it->second : ExceptionRecord{};
}

int32_t CMBExceptionReporter::ReadExceptionStatus(uint16_t slave, HVALUE value, uint16_t elementCount)
{
    // The array is made before the lock is taken. On failure no record is read or moved.
    if (!hvMakeArray(value, HV_HVAL, elementCount))
        return ZE_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Current locks the same mutex again, which works only because the mutex is recursive.
    const ExceptionRecord record = Current(slave);
    const uint16_t fields[4] = {record.n2, record.n3, record.n4, record.blockSize};
    if (elementCount > 0)
        hvSetElemU8(value, 0, record.code);
    // Element 0 is the code as U8, and elements 1 to 4 are n2, n3, n4 and blockSize as U16. With
    // elementCount 3 only the code, n2 and n3 are written.
    for (uint16_t i = 1; i < elementCount && i <= 4; ++i)
        hvSetElemU16(value, i, fields[i - 1]);
    hvSetTimestamp(value, record.time);
    // The pending good answer takes over only after this read, so the exception is read once
    // before it disappears.
    if (pendingIsNewer_.erase(slave) != 0)
        current_[slave] = pending_[slave];
    return ZS_OK;
}

int32_t CMBExceptionReporter::WriteExceptionStatus(uint16_t slave, HVALUE value)
{
    ExceptionRecord record;
    uint8_t code = 0;
    if (!hvGetElemU8(value, 0, &code))
        code = 0;
    record.code = code;
    // A scalar sets only the code; n2, n3, n4 and blockSize keep their default 0.
    if (hvIsArray(value)) {
        uint16_t* fields[4] = {&record.n2, &record.n3, &record.n4, &record.blockSize};
        for (uint16_t i = 1; i <= 4; ++i)
            if (!hvGetElemU16(value, i, fields[i - 1]))
                *fields[i - 1] = 0;
    }
    // The time is the moment of the write, not a time taken from the tag.
    record.time = hvGetCurrentTimeSeconds();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    current_[slave] = record;
    return ZS_OK;
}

} // namespace ModbusLayer
