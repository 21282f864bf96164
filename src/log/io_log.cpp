// The trace of one tag request: the request text is built when the request starts, the
// closing line(s) with duration, value and result when it ends.
#include "log/io_log.h"

#include "platform/clock.h"
#include "zolan/status.h"

namespace {

// The n1 value that marks the library's own tags, whose fast successful reads are not traced.
constexpr uint16_t kLibraryTagN1 = 0xFFFF;
// Successful reads of the library's own tags are polled often; only slow ones are traced.
constexpr double kLibraryTagTraceSeconds = 0.1;

bool IsWrite(const IORequest& request) { return (request.service & ZSVC_WRITE) != 0; }

// The mask keeps the low 7 bits of the type before comparing with HV_LIST; a null handle is never
// a list.
bool IsList(HVALUE value) { return value != 0 && (hvGetType(value) & 0x7F) == HV_LIST; }

} // namespace

CIOLog::CIOLog(IIOLogger* logger, const IORequest* request, const HVALUE* value, const int32_t* status)
    : logger_(logger), request_(request), value_(value), status_(status), startNs_(0)
{
    // Empty, so that a trace without a logger or request still holds a valid text.
    text_[0] = '\0';
    if (logger_ == nullptr || request_ == nullptr)
        return;
    // Bounded by kTagTextCapacity; text_ has one byte more for the terminator.
    ztrace::TextFormatter formatter(text_, ztrace::kTagTextCapacity, 0);
    formatter.Append("Tag(");
    formatter.Append(ztrace::TagText(*request_).c_str());
    formatter.Append(").");
    if (const char* name = ztrace::ServiceName(request_->service))
        formatter.Append(name);
    else
        formatter.AppendFormat("<unknown driver service(%u,%04X)>", request_->service, request_->service);
    // Only writes show the value in the opening text, since a read's value is known only when the
    // trace closes.
    if (IsWrite(*request_)) {
        formatter.Append(" ");
        formatter.AppendValue(Value());
    }
    // Timing starts after the text is built, so formatting is not counted in the duration.
    startNs_ = platform::MonotonicNs();
}

CIOLog::~CIOLog() { Close(); }

HVALUE CIOLog::Value() const { return value_ != nullptr ? *value_ : 0; }

void CIOLog::Close()
{
    if (closed_)
        return;
    // Set before the null checks, so the destructor does nothing after an explicit Close, even for
    // a trace that writes nothing.
    closed_ = true;
    if (logger_ == nullptr || request_ == nullptr)
        return;
    const double seconds = static_cast<double>(platform::MonotonicNs() - startNs_) / 1e9;
    // Without a status to look at, the request cannot be called a success.
    const int32_t result = status_ != nullptr ? *status_ : ZE_POINTER;
    if (IsWrite(*request_))
        CloseWrite(seconds, result);
    else
        CloseRead(seconds, result);
}

void CIOLog::CloseRead(double seconds, int32_t result)
{
    if (Z_FAILED(result)) {
        logger_->Log(zlog::TAG, zlog::kLevel, "<== (%.3lf) %s = ERROR (hr=%08X)", seconds, text_,
                     static_cast<uint32_t>(result));
        return;
    }
    const HVALUE value = Value();
    if (IsList(value)) {
        CloseListRead(seconds, value);
        return;
    }
    // A successful read of a library tag (n1 0xFFFF) taking under 0.1 s writes nothing; failures
    // and list values are written before this test.
    if (request_->n1 == kLibraryTagN1 && seconds < kLibraryTagTraceSeconds)
        return;
    logger_->Log(zlog::TAG, zlog::kLevel, "<== (%.3lf) %s = %s", seconds, text_, ztrace::ValueText(value).c_str());
}

// A list is written as one line per entry after a line with the count, all kept together.
void CIOLog::CloseListRead(double seconds, HVALUE list)
{
    const uint16_t count = hvListCount(list);
    // An empty list writes no line at all.
    if (count == 0)
        return;
    uintptr_t position = 0;
    HVALUE item = hvListFirst(list, &position);
    if (count == 1) {
        logger_->Log(zlog::TAG, zlog::kLevel, "<== (%.3lf) %s = list(1) %s", seconds, text_,
                     ztrace::ValueText(item).c_str());
        return;
    }
    // The logger's lock is held across the count line and the entries so that lines from other
    // threads do not come in between; CIOLogger's lock is recursive, so each Log call may take it
    // again.
    logger_->Lock();
    logger_->Log(zlog::TAG, zlog::kLevel, "<== (%.3lf) %s = list(%u)", seconds, text_, count);
    // The walk stops when hvListNext returns 0, not after count entries.
    for (unsigned index = 0; item != 0; item = hvListNext(list, &position), ++index)
        logger_->Log(zlog::TAG, zlog::kLevel, "    - list[%u] %s", index, ztrace::ValueText(item).c_str());
    logger_->Unlock();
}

void CIOLog::CloseWrite(double seconds, int32_t result)
{
    const HVALUE status = request_->status;
    // A status handle of HV_NULL type counts as no status, the same as 0.
    const bool hasStatus = status != 0 && hvGetType(status) != HV_NULL;
    if (Z_FAILED(result) && hasStatus)
        logger_->Log(zlog::TAG, zlog::kLevel, "==> (%.3lf) %s = ERROR (hr=%08X) (status = %s)", seconds, text_,
                     static_cast<uint32_t>(result), ztrace::ValueText(status).c_str());
    else if (Z_FAILED(result))
        logger_->Log(zlog::TAG, zlog::kLevel, "==> (%.3lf) %s = ERROR (hr=%08X)", seconds, text_,
                     static_cast<uint32_t>(result));
    else if (hasStatus)
        logger_->Log(zlog::TAG, zlog::kLevel, "==> (%.3lf) %s = SUCCESS (status = %s)", seconds, text_,
                     ztrace::ValueText(status).c_str());
    else
        logger_->Log(zlog::TAG, zlog::kLevel, "==> (%.3lf) %s = SUCCESS", seconds, text_);
}
