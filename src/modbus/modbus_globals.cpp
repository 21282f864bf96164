/*
 * Implements two pieces. The first is the globals' link to the error history, guarded by a mutex
 * so that recording an error cannot overlap the history being linked or unlinked. The second is
 * the data types' error reporter, which builds an IO context over the globals and hands failures,
 * log lines and error boxes to the driver's ReportError, logger and message box.
 */
#include "modbus/modbus_globals.h"

#include <cstdio>

#include "core/io_api.h"
#include "log/driver_identity.h"
#include "log/log_categories.h"
#include "ui/ui_service.h"

using DriverDataTypes::TypeErrorClass;

// Error classes cross between the two enumerations as plain integers, so their values must stay
// equal; these checks stop the build if one drifts.
static_assert(int32_t(TypeErrorClass::kProtocol) == ErrorEventServices::kProtocol);
static_assert(int32_t(TypeErrorClass::kConfiguration) == ErrorEventServices::kConfiguration);
static_assert(int32_t(TypeErrorClass::kInternal) == ErrorEventServices::kInternal);

void CModbusGlobals::LinkErrorHistory(ErrorEventServices::CErrorEventBuffer* history)
{
    // Taking the lock that RecordError holds makes unlinking wait for any insert in progress, so
    // the host may free the history once this returns.
    std::lock_guard<std::mutex> guard(historyLock_);
    history_ = history;
}

void CModbusGlobals::RecordError(int32_t errorClass, const char* message, const HVTIME& time)
{
    // The link is held while recording so that the history cannot be removed meanwhile.
    std::lock_guard<std::mutex> guard(historyLock_);
    if (ErrorEventServices::CErrorEventBuffer* history = history_.load())
        history->Insert(errorClass, message, time);
}

void CModbusTypeErrorReporter::ReportV(bool log, TypeErrorClass errorClass, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // ReportError formats into the same 1024 bytes, so the text passes through unchanged.
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    const TIOApi<CModbusGlobals> context(&globals_);
    // The finished text goes in as the argument of "%s", so a percent sign inside it is not read
    // as a format a second time.
    ReportError(&context, log, int32_t(errorClass), "%s", message);
}

void CModbusTypeErrorReporter::LogV(const char* format, va_list args)
{
    const TIOApi<CModbusGlobals> context(&globals_);
    context.LogV(zlog::DRIVER, format, args);
}

void CModbusTypeErrorReporter::ShowError(const std::string& text)
{
    const TIOApi<CModbusGlobals> context(&globals_);
    zui::ShowMessage(&context, zui::kError, zolan::kMessageCaption, text);
}
