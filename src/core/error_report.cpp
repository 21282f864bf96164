/*
 * Formats failure reports and stamps them with a time that never runs backwards, then hands them
 * to the log and to the globals' error history.
 */
#include "core/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/io_globals.h"
#include "log/log_categories.h"
#include "platform/clock.h"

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
    // Example: a base of 100 s 900 ms and 250 ms of ticks later gives ms = 1150, so 101 s 150 ms.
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
    // The time is taken before the null-context check, so even a report without a context fixes
    // the base.
    HVTIME time = ReportTime();
    if (context == nullptr)
        return;
    if (log)
        context->Log(zlog::DRIVER, "%s", message);
    if (context->Globals() != nullptr)
        context->Globals()->RecordError(errorClass, message, time);
}
