/*
 * Builds log lines in a 32 KB buffer that is written to the file after every line or dump, all
 * under one recursive lock. Open expands %PROCESS% and %DATE% in the name and opens the file.
 * WriteHeader checks the day before each line and reopens under a newly expanded name when it has
 * changed. Each line gets a header with time, thread and category, except that consecutive pieces
 * of a joining category from one thread continue the same line. Received-byte dumps pass through a
 * DumpBudget, and its tallies of what was left out are written as lines of their own.
 */
#include "log/io_logger.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "log/driver_identity.h"
#include "platform/process.h"
#include "zolan/status.h"

namespace {

struct CategoryInfo {
    const char* name;
    const char* prefix;
    // When set, consecutive output of this category from one thread continues the previous line
    // instead of starting a new header.
    bool joins;
};

// Indexed by zlog::Category. Both IO categories print "IO" and are told apart by their TX/RX
// prefix.
constexpr CategoryInfo kCategories[zlog::kCategoryCount] = {
    {"DRIVER", "", false}, {"FRAMES", "", true},      {"ZOLAN", "", false}, {"SERIAL", "", false}, {"TAPI", "", false},
    {"SOCKET", "", false}, {"RAS", "", false},        {"IO", "TX: ", true}, {"IO", "RX: ", true},  {"CACHE", "", false},
    {"TAG", "", false},    {"SUPERBLOCK", "", false}, {"DEBUG", "", false}, {"QUEUE", "", false},
};

// Guards every kCategories lookup made in WriteHeader.
bool ValidCategory(int category) { return category >= 0 && category < zlog::kCategoryCount; }

// Room kept free at the end of the buffer while dumping: the longest text of one byte
// ("[XX]") plus the terminator fits in what is left above this mark.
constexpr size_t kDumpFlushMark = 32757;

void ReplaceAll(std::string& text, const char* macro, const char* replacement)
{
    const size_t macroLength = std::strlen(macro);
    const size_t replacementLength = std::strlen(replacement);
    // The search resumes after the inserted text, so a replacement that itself contains the macro
    // is not expanded again and the loop ends.
    for (size_t pos = text.find(macro); pos != std::string::npos; pos = text.find(macro, pos + replacementLength))
        text.replace(pos, macroLength, replacement);
}

} // namespace

CIOLogger::CIOLogger() : clock_(platform::LocalTimeNow) {}

CIOLogger::~CIOLogger() { CloseFile(); }

int32_t CIOLogger::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    if (iid == IID_IIOLogger || iid == IID_IUnknown) {
        *out = static_cast<IIOLogger*>(this);
        // The caller receives a reference of its own.
        AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

uint32_t CIOLogger::AddRef() { return ++refs_; }

uint32_t CIOLogger::Release()
{
    uint32_t left = --refs_;
    // The destructor is private, so Release is the only way the object is deleted.
    if (left == 0)
        delete this;
    return left;
}

void CIOLogger::SetClock(Clock clock)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A null clock brings back the local-time clock rather than leaving clock_ empty.
    clock_ = clock ? std::move(clock) : Clock(platform::LocalTimeNow);
}

std::string CIOLogger::CurrentFileName()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // expandedName_ stays set after a failed open, so the name is returned only while a file is
    // open.
    return file_.IsOpen() ? expandedName_ : std::string();
}

bool CIOLogger::IsOpen()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return file_.IsOpen();
}

std::string CIOLogger::OpenProblem()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return openProblem_;
}

void CIOLogger::Lock() { lock_.lock(); }

void CIOLogger::Unlock() { lock_.unlock(); }

uint32_t CIOLogger::SetDumpMode(uint32_t mode)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint32_t previous = dumpMode_;
    dumpMode_ = mode;
    return previous;
}

std::string CIOLogger::Expand(const std::string& name, const platform::LocalTime& now)
{
    std::string expanded = name;
    char text[32];
    // The process id in hex with at least four digits: id 1234 gives "04D2".
    std::snprintf(text, sizeof text, "%04X", platform::CurrentProcessId());
    ReplaceAll(expanded, "%PROCESS%", text);
    std::snprintf(text, sizeof text, "%04u_%02u_%02u", now.year, now.month, now.day);
    ReplaceAll(expanded, "%DATE%", text);
    return expanded;
}

int32_t CIOLogger::Open(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        // A null or empty name closes the log and counts as success.
        Close();
        return ZS_OK;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    enabled_ = true;
    configuredName_ = name;
    platform::LocalTime now = clock_();
    // The day the file was opened, which CheckDate compares with.
    fileYear_ = now.year;
    fileMonth_ = now.month;
    fileDay_ = now.day;
    // Only names containing %DATE% are checked for a change of day.
    nameHasDate_ = configuredName_.find("%DATE%") != std::string::npos;
    expandedName_ = Expand(configuredName_, now);
    // Written before CloseFile, so the redirect line goes to the file that was open until now.
    Log(zlog::DRIVER, zlog::kLevel, "Log redirected to '%s'.", expandedName_.c_str());
    CloseFile();
    return OpenExpanded() ? ZS_OK : ZE_FAIL;
}

bool CIOLogger::OpenExpanded()
{
    std::string why;
    const platform::OpenOutcome outcome = file_.Open(expandedName_, why);
    if (outcome != platform::OpenOutcome::kOpened) {
        openProblem_ = "Log file '" + expandedName_ +
                       (outcome == platform::OpenOutcome::kRefused ? "' refused: " : "' cannot be opened: ") + why +
                       "; the driver runs without a log";
        // enabled_ stays true after this, so lines are still formatted while there is no file.
        std::fprintf(stderr, "%s\n", openProblem_.c_str());
        return false;
    }
    // The problem text is cleared only by a successful open.
    openProblem_.clear();
    WriteOpeningLines();
    return true;
}

void CIOLogger::WriteOpeningLines()
{
    Log(zlog::DRIVER, zlog::kLevel, "Driver name:  %s", zolan::kDriverName);
    Log(zlog::DRIVER, zlog::kLevel, "%s", zolan::kLibraryBuildLine);
}

void CIOLogger::Close()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (rxBudget_.HasLeftOut())
        WriteLeftOut(rxBudget_.TakeLeftOut());
    // 82 bytes: CR LF, 78 '=' and CR LF. There is no terminator, since Append takes a length.
    char separator[2 + 78 + 2];
    std::memset(separator, '=', sizeof separator);
    separator[0] = '\r';
    separator[1] = '\n';
    separator[80] = '\r';
    separator[81] = '\n';
    // A log that was never open has nowhere to end.
    if (file_.IsOpen())
        Append(separator, sizeof separator);
    CloseFile();
    configuredName_.clear();
    expandedName_.clear();
    nameHasDate_ = false;
    enabled_ = false;
}

void CIOLogger::CloseFile()
{
    Flush();
    file_.Close();
    // Resetting these makes the first line of the next file start with a full header and no
    // leading break.
    lastCategory_ = -1;
    lastThread_ = 0;
    lastEndedWithLineFeed_ = false;
}

void CIOLogger::Flush()
{
    if (fill_ > 0)
        file_.Write(buffer_.get(), fill_);
    // fill_ is reset in every case, so buffered text is never written twice.
    fill_ = 0;
}

bool CIOLogger::HaveBuffer()
{
    if (buffer_ == nullptr)
        buffer_.reset(new (std::nothrow) char[kBufferSize]);
    return buffer_ != nullptr;
}

void CIOLogger::Append(const char* text, size_t length)
{
    if (!HaveBuffer())
        return;
    size_t room = kBufferSize - fill_;
    // Text that does not fit is cut at the end of the buffer.
    if (length > room)
        length = room;
    std::memcpy(buffer_.get() + fill_, text, length);
    fill_ += length;
}

void CIOLogger::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatMessage(format, args);
    va_end(args);
}

// Formats into the rest of the buffer, cutting at its end. A failed formatting writes out
// what the buffer holds and tries once more into the empty buffer. If that fails as well
// (a wide text the locale cannot convert, say), whatever the formatter left in the buffer is
// not valid text, so a fixed marker stands for the message.
void CIOLogger::FormatMessage(const char* format, va_list args)
{
    if (!HaveBuffer())
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        va_list copy;
        // A copy is formatted each time because args is used again on the second attempt.
        va_copy(copy, args);
        size_t room = kBufferSize - fill_;
        int n = room > 0 ? std::vsnprintf(buffer_.get() + fill_, room, format, copy) : -1;
        va_end(copy);
        if (n >= 0) {
            size_t written = static_cast<size_t>(n);
            // vsnprintf returns the untruncated length. When that length reaches room, only room-1
            // characters were stored, so fill_ stops before the terminator: with room 10 and n 25,
            // fill_ grows by 9.
            fill_ += written < room ? written : room - 1;
            return;
        }
        // The first failure flushes, so the second attempt has the whole buffer.
        if (attempt == 0)
            Flush();
    }
    static const char kUnformatted[] = "<message could not be formatted>";
    Append(kUnformatted, sizeof kUnformatted - 1);
}

void CIOLogger::CheckDate()
{
    platform::LocalTime now = clock_();
    if (now.year == fileYear_ && now.month == fileMonth_ && now.day == fileDay_)
        return;
    fileYear_ = now.year;
    fileMonth_ = now.month;
    fileDay_ = now.day;
    // The old file is flushed and closed before the new name is opened; a failed open leaves the
    // logger without a file.
    CloseFile();
    expandedName_ = Expand(configuredName_, now);
    OpenExpanded();
}

// One line with what the budget left out. The next dump starts a line of its own.
void CIOLogger::WriteLeftOut(const DumpBudget::LeftOut& leftOut)
{
    if (leftOut.dumps == 0)
        return;
    // A break is forced so that the count stands on its own line, even right after an RX dump.
    WriteHeader(zlog::IO_RX, true);
    AppendFormat("%llu bytes in %u dumps not logged (rate limit)", static_cast<unsigned long long>(leftOut.bytes),
                 leftOut.dumps);
    Flush();
    lastEndedWithLineFeed_ = false;
    // With no last category, the next RX dump writes a new header instead of joining the count
    // line.
    lastCategory_ = -1;
}

void CIOLogger::ReportLeftOutOfEndedWindow()
{
    // Only a pending tally rolls the window here; otherwise Dump rolls it itself.
    if (rxBudget_.HasLeftOut())
        WriteLeftOut(rxBudget_.Roll(platform::TickCount64()));
}

void CIOLogger::WriteHeader(int category, bool startsWithBreak)
{
    if (nameHasDate_)
        CheckDate();
    const uint32_t thread = platform::CurrentThreadId();
    // Same joining category, same thread and no leading break: no header, and the new text
    // continues the line.
    if (category == lastCategory_ && kCategories[category].joins && !startsWithBreak && thread == lastThread_)
        return;
    // Lines end without a line feed unless the message had one, so the break goes in front of the
    // next header.
    if (!lastEndedWithLineFeed_)
        Append("\r\n", 2);
    platform::LocalTime now = clock_();
    AppendFormat("%02u/%02u/%04u %02u:%02u:%02u.%03u (%04X) %s\t%s", now.day, now.month, now.year, now.hour, now.minute,
                 now.second, now.millisecond, thread, kCategories[category].name, kCategories[category].prefix);
    lastCategory_ = category;
    lastThread_ = thread;
}

void CIOLogger::Log(int category, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogV(category, level, format, args);
    va_end(args);
}

void CIOLogger::LogV(int category, int, const char* format, va_list args)
{
    // Without a log there is nothing to format the line for.
    if (!IsEnabled() || !ValidCategory(category) || format == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool startsWithBreak = false;
    for (;;) {
        // Leading CR LF or LF sequences are stripped and only force a new header: "\r\n\nText" is
        // written as "Text".
        if (format[0] == '\r' && format[1] == '\n')
            format += 2;
        else if (format[0] == '\n')
            format += 1;
        else
            break;
        startsWithBreak = true;
    }
    ReportLeftOutOfEndedWindow();
    WriteHeader(category, startsWithBreak);
    FormatMessage(format, args);
    if (fill_ > 0)
        lastEndedWithLineFeed_ = buffer_[fill_ - 1] == '\n';
    else
        lastEndedWithLineFeed_ = false;
    Flush();
}

void CIOLogger::Dump(int category, int, const void* bytes, size_t count)
{
    if (!IsEnabled() || !ValidCategory(category))
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (bytes == nullptr || count == 0) {
        // An empty dump ends the joining, so the next piece gets a header.
        lastCategory_ = -1;
        return;
    }
    if (category == zlog::IO_RX) {
        // Rolling first writes the ended window's tally before this dump is charged to the new
        // window.
        WriteLeftOut(rxBudget_.Roll(platform::TickCount64()));
        count = rxBudget_.Take(count);
        if (count == 0)
            return;
    }
    if (!HaveBuffer())
        return;
    WriteHeader(category, false);
    static const char kHex[] = "0123456789ABCDEF";
    const auto* data = static_cast<const uint8_t*>(bytes);
    const bool text = (dumpMode_ & zlog::kDumpText) != 0;
    for (size_t i = 0; i < count; ++i) {
        // Flushing above the mark keeps room for the longest item, so neither the direct store nor
        // Append can run past the buffer.
        if (fill_ > kDumpFlushMark)
            Flush();
        uint8_t b = data[i];
        // In text mode, printable ASCII goes as itself and other bytes as "[XX]"; in hex mode each
        // byte is " XX". 0x41 gives "A" in text mode and " 41" in hex mode.
        if (text && b >= 32 && b <= 126) {
            buffer_[fill_++] = static_cast<char>(b);
        } else {
            char item[4];
            size_t n = 0;
            item[n++] = text ? '[' : ' ';
            item[n++] = kHex[b >> 4];
            item[n++] = kHex[b & 0x0F];
            if (text)
                item[n++] = ']';
            Append(item, n);
        }
    }
    Flush();
    // A dump never ends its line, so the next header starts with a break.
    lastEndedWithLineFeed_ = false;
}
