// The log file writer: one text file per driver object, with time-stamped, categorised
// lines, byte dumps, file-name macros and a new file every day when the name holds the date.
// A file that cannot be opened, or that is refused because another user could have put
// something in its place (see platform::AppendFile::Open), leaves the logger without a file:
// the driver runs on without a log, and one line on standard error tells why. Dumps of
// received bytes are held to a budget per second (see DumpBudget).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "log/dump_budget.h"
#include "log/log_categories.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "zolan/interfaces.h"

// {FCCC55A3-CB80-45DA-8DEA-4FD6277F85B3}
inline constexpr ZGUID IID_IIOLogger =
    ZGUID_INIT(0xFCCC55A3, 0xCB80, 0x45DA, 0x8D, 0xEA, 0x4F, 0xD6, 0x27, 0x7F, 0x85, 0xB3);

struct IIOLogger : IUnknown {
    virtual int32_t Open(const char* name) = 0;
    virtual uint32_t SetDumpMode(uint32_t mode) = 0;
    virtual void Log(int category, int level, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
    virtual void LogV(int category, int level, const char* format, va_list args) = 0;
    virtual void Dump(int category, int level, const void* bytes, size_t count) = 0;
    virtual void Close() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CIOLogger final : public IIOLogger {
public:
    using Clock = std::function<platform::LocalTime()>;

    CIOLogger();
    CIOLogger(const CIOLogger&) = delete;
    CIOLogger& operator=(const CIOLogger&) = delete;

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // ZS_OK when the file is open (or closed by an empty name); ZE_FAIL when it could not be
    // opened or was refused, with the reason in OpenProblem.
    int32_t Open(const char* name) override;
    uint32_t SetDumpMode(uint32_t mode) override;
    void Log(int category, int level, const char* format, ...) override __attribute__((format(printf, 4, 5)));
    void LogV(int category, int level, const char* format, va_list args) override;
    void Dump(int category, int level, const void* bytes, size_t count) override;
    void Close() override;
    void Lock() override;
    void Unlock() override;

    // Replaces the local clock (tests move it across midnight).
    void SetClock(Clock clock);
    // The expanded name of the open file, empty when closed.
    std::string CurrentFileName();
    bool IsOpen();
    // The line telling why the last opening of a file failed or was refused (empty after a
    // success). The host posts it as an event.
    std::string OpenProblem();
    // True from Open with a name until Close: only then do lines go anywhere, so callers may
    // skip building them otherwise.
    bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }

    static constexpr size_t kBufferSize = 32768;

private:
    ~CIOLogger();

    void CheckDate();
    void WriteHeader(int category, bool startsWithBreak);
    // The line buffer, allocated on first use; false when there is no memory for it.
    bool HaveBuffer();
    void Append(const char* text, size_t length);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();
    void CloseFile();
    bool OpenExpanded();
    void WriteLeftOut(const DumpBudget::LeftOut& leftOut);
    void ReportLeftOutOfEndedWindow();
    void WriteOpeningLines();
    std::string Expand(const std::string& name, const platform::LocalTime& now);
    void FormatMessage(const char* format, va_list args);

    std::atomic<uint32_t> refs_{1};
    std::atomic<bool> enabled_{false};
    std::recursive_mutex lock_;
    Clock clock_;
    std::string configuredName_;
    std::string expandedName_;
    uint16_t fileYear_ = 0;
    uint8_t fileMonth_ = 0;
    uint8_t fileDay_ = 0;
    bool nameHasDate_ = false;
    platform::AppendFile file_;
    // Allocated by the first line written, so that a logger that never writes (a closed log)
    // costs no room for it.
    std::unique_ptr<char[]> buffer_;
    size_t fill_ = 0;
    int lastCategory_ = -1;
    uint32_t lastThread_ = 0;
    bool lastEndedWithLineFeed_ = false;
    uint32_t dumpMode_ = zlog::kDumpHex;
    std::string openProblem_;
    DumpBudget rxBudget_;
};
