// Where the data types send what goes wrong: failures (a log line when asked, and an entry in
// the driver's error history with their class), plain lines for the log, and the error box of
// a failed operations load. The driver implements it; the texts are the types' own.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace DriverDataTypes {

// The classes of the failures the types report, numbered as in the driver's error history.
enum class TypeErrorClass : int32_t {
    kProtocol = 2,
    kConfiguration = 3,
    kInternal = 6,
};

class ITypeErrorReporter {
public:
    // A failure: the formatted text, written to the log when `log` is set and recorded with
    // its class.
    void Report(bool log, TypeErrorClass errorClass, const char* format, ...) __attribute__((format(printf, 4, 5)))
    {
        va_list args;
        va_start(args, format);
        ReportV(log, errorClass, format, args);
        va_end(args);
    }
    // A line for the driver's log, recorded nowhere else.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        LogV(format, args);
        va_end(args);
    }
    // Shows the text in an error box under the driver's caption.
    virtual void ShowError(const std::string& text) = 0;

protected:
    ~ITypeErrorReporter() = default;
    virtual void ReportV(bool log, TypeErrorClass errorClass, const char* format, va_list args) = 0;
    virtual void LogV(const char* format, va_list args) = 0;
};

} // namespace DriverDataTypes
