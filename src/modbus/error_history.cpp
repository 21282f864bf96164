#include "modbus/error_history.h"

#include <cstdarg>
#include <cstdio>

#include "log/log_categories.h"
#include "modbus/modbus_globals.h"
#include "platform/clock.h"

namespace ErrorEventServices {

void CErrorEventBuffer::Insert(int32_t errorClass, const char* message, const HVTIME& time)
{
    std::lock_guard<std::mutex> guard(lock_);
    try {
        entries_.push_front(SLogError{errorClass, message != nullptr ? message : "", time});
    } catch (...) {
        return;
    }
    while (entries_.size() > kCapacity)
        entries_.pop_back();
}

bool CErrorEventBuffer::TakeOldest(SLogError& entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.empty())
        return false;
    entry = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

size_t CErrorEventBuffer::Count()
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

} // namespace ErrorEventServices

HVTIME ReportTime()
{
    struct Base {
        HVTIME wall{0, 0};
        uint64_t monotonicMs = 0;
    };
    static std::once_flag once;
    static Base base;
    std::call_once(once, [] {
        hvGetCurrentTime(&base.wall);
        base.monotonicMs = platform::TickCount64();
    });
    uint64_t ms = base.wall.milliseconds + (platform::TickCount64() - base.monotonicMs);
    HVTIME now;
    now.seconds = static_cast<uint32_t>(base.wall.seconds + ms / 1000);
    now.milliseconds = static_cast<uint32_t>(ms % 1000);
    return now;
}

void ReportError(const CIOApi* context, bool log, int32_t errorClass, const char* format, ...)
{
    if (format == nullptr)
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    HVTIME time = ReportTime();
    if (context == nullptr)
        return;
    if (log)
        context->Log(zlog::DRIVER, "%s", message);
    auto* globals = dynamic_cast<CModbusGlobals*>(context->Globals());
    if (globals != nullptr)
        globals->RecordError(errorClass, message, time);
}
