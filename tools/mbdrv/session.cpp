/*
 * Turns command-line tag addresses into driver request records and drives one started driver
 * instance through them. Open loads the library and the settings file, can switch on the error
 * history, hands the settings to the driver object and starts communication. MakeRequest, IO,
 * FailureDetail and LastDriverError then work on that instance, and the destructor stops and
 * releases it. A request built from a tag name points its item at text kept in names_, so that
 * pointer stays valid until the Session ends.
 */
#include "session.h"

#include <cstdlib>
#include <vector>

#include "settings_file.h"
#include "zolan/status.h"

namespace mbdrv {
namespace {

// Accepts only a whole base-10 number in [low, high]; the empty check comes first because strtol
// on an empty text reads 0 and leaves end on the terminator, and an overflowing strtol result
// lands outside the bounds.
bool ParseNumber(const std::string& text, long low, long high, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    long x = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || x < low || x > high)
        return false;
    out = x;
    return true;
}

} // namespace

bool ParseTagAddress(const std::string& text, TagAddress& out, std::string& error)
{
    out = TagAddress{};
    out.text = text;
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every dot and keeps empty parts, so "1..2.3" gives four parts, one of them empty,
    // which ParseNumber rejects.
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    bool numeric = parts.size() == 4;
    long values[4] = {0, 0, 0, 0};
    for (size_t i = 0; numeric && i < 4; ++i)
        numeric = ParseNumber(parts[i], i == 0 ? -1 : 0, 65535, values[i]);
    if (numeric) {
        for (size_t i = 0; i < 4; ++i)
            out.n[i] = static_cast<uint16_t>(values[i] == -1 ? 0xFFFF : values[i]);
        return true;
    }
    // Text that fails the numeric form is still taken as a name unless it starts with a digit or
    // '-', so "1.2.3" is an error but "IO.WorkOnline" becomes a name.
    if (text.empty() || (text[0] >= '0' && text[0] <= '9') || text[0] == '-') {
        error = "'" + text + "' is not a tag (give N1.N2.N3.N4 or a tag name such as IO.WorkOnline)";
        return false;
    }
    // Each byte widens to one wide character; no multibyte decoding is done.
    out.name.assign(text.begin(), text.end());
    return true;
}

Session::~Session()
{
    // Communication is stopped only if StartComm succeeded, and the driver lets go of the settings
    // handle before that handle is released last.
    if (started_)
        library_.StopComm(0, 0, 0, 0);
    if (driver_ != nullptr) {
        driver_->SetSettingsHandle(0);
        driver_->Release();
    }
    if (settings_ != 0)
        hvRelease(settings_);
}

bool Session::Open(const Options& options, std::string& error, bool keepErrors)
{
    if (!library_.Load(options.libraryPath, error))
        return false;
    settings_ = ReadSettingsFile(options.settingsPath, error);
    if (settings_ == 0)
        return false;
    // The parameter is set before the driver gets the settings handle and starts.
    if (keepErrors) {
        HVALUE on = hvCreate();
        hvSetI32(on, 1);
        SetParameter(settings_, "ModiconModbus.EnableErrorHistory", on, error);
        hvRelease(on);
    }
    // Only a return of exactly 1 with a non-null object counts as success.
    if (library_.GetDriverObject(&driver_) != 1 || driver_ == nullptr) {
        error = "the driver gave no driver object";
        return false;
    }
    driver_->SetSettingsHandle(settings_);
    int32_t status = driver_->StartComm(0, 0, 0, 0);
    if (Z_FAILED(status)) {
        error = "the driver did not start (see its log)";
        return false;
    }
    // Set only after a successful start, so the destructor never stops a driver that did not
    // start; a failed LOGFILE query just leaves the log path empty.
    started_ = true;
    HVALUE file = hvCreate();
    if (Z_SUCCEEDED(driver_->GetStatus("LOGFILE", file))) {
        const char* s = nullptr;
        if (hvGetStr(file, &s) && s != nullptr)
            logFile_ = s;
    }
    hvRelease(file);
    return true;
}

bool Session::MakeRequest(const TagAddress& tag, bool write, uint16_t count, IORequest& out, std::string& error,
                          uint8_t* dataType)
{
    out = IORequest{};
    if (dataType != nullptr)
        *dataType = HV_NULL;
    out.version = ZREQ_VERSION_CURRENT;
    out.count = out.blockSize = count;
    if (tag.name.empty()) {
        out.n1 = tag.n[0], out.n2 = tag.n[1], out.n3 = tag.n[2], out.n4 = tag.n[3];
        out.service =
            write ? (count > 1 ? ZSVC_WRITE_BLOCK : ZSVC_WRITE_VALUE) : (count > 1 ? ZSVC_READ_BLOCK : ZSVC_READ_VALUE);
        return true;
    }
    void* parser = nullptr;
    if (Z_FAILED(driver_->QueryInterface(IID_IIOParseTag, &parser)) || parser == nullptr) {
        error = "the driver cannot validate tag names";
        return false;
    }
    TagParseRecord record{};
    int32_t status = static_cast<IIOParseTag*>(parser)->Validate(nullptr, tag.name.c_str(), &record);
    static_cast<IIOParseTag*>(parser)->Release();
    if (Z_FAILED(status)) {
        error = "unknown tag '" + tag.text + "'";
        return false;
    }
    if (record.parseBlob != nullptr)
        record.parseBlob->Release();
    if (write && (record.tagFlags & ZACCESS_NOT_WRITABLE) != 0) {
        error = "tag '" + tag.text + "' cannot be written";
        return false;
    }
    if (!write && (record.tagFlags & ZACCESS_NOT_READABLE) != 0) {
        error = "tag '" + tag.text + "' cannot be read";
        return false;
    }
    if (dataType != nullptr)
        *dataType = record.dataType;
    // A deque keeps its existing elements in place on push_back, so item pointers handed out
    // earlier stay valid.
    names_.push_back(tag.name);
    out.item = names_.back().c_str();
    out.n1 = record.n1, out.n2 = record.n2, out.n3 = record.n3, out.n4 = record.n4;
    out.flags = ZREQ_FLAG_VALIDATED;
    // The driver's element count overrides the caller's: a write of count 1 to a tag with 4
    // elements becomes a 4-element block write.
    const bool block = record.elementCount > 1;
    if (block)
        out.count = out.blockSize = record.elementCount;
    out.service = write ? (block || count > 1 ? ZSVC_WRITE_BLOCK : ZSVC_WRITE_VALUE)
                        : (block || count > 1 ? ZSVC_READ_BLOCK : ZSVC_READ_VALUE);
    return true;
}

int32_t Session::IO(IORequest& request, HVALUE value, std::string* statusText)
{
    // The library's own tags exchange their values through the record.
    const bool library = request.n1 == 0xFFFF;
    if (library && request.value == 0)
        request.value = value;
    HVALUE status = hvCreate();
    // A fresh status value for each call; the record is cleared again before that value is
    // released, so it keeps no released handle.
    request.status = status;
    int32_t result = driver_->IO(&request, value);
    request.status = 0;
    if (statusText != nullptr) {
        const char* text = nullptr;
        *statusText = hvGetType(status) == HV_STR && hvGetStr(status, &text) && text != nullptr ? text : "";
    }
    hvRelease(status);
    return result;
}

std::string Session::FailureDetail(const IORequest& request, const std::string& statusText)
{
    if (!statusText.empty())
        return statusText;
    // The error history is the Modbus side's; a library tag that gave no text has nothing there.
    return request.n1 == 0xFFFF ? "" : LastDriverError();
}

void Session::WaitForFirstConnection()
{
    IORequest status{};
    status.version = ZREQ_VERSION_CURRENT;
    status.service = ZSVC_READ_VALUE;
    status.count = status.blockSize = 1;
    status.n1 = 1;
    status.n2 = 9999;
    status.n4 = 1;
    HVALUE v = hvCreate();
    // The reply and its value are dropped; the call is made only so that it returns once the
    // request has been answered.
    driver_->IO(&status, v);
    hvRelease(v);
}

std::string Session::LastDriverError()
{
    IORequest history{};
    history.version = ZREQ_VERSION_CURRENT;
    history.service = ZSVC_READ_BLOCK;
    history.count = history.blockSize = 2;
    history.n2 = 9998;
    HVALUE list = hvCreate();
    std::string last;
    // Each list entry's element 1 text overwrites the last one kept, so the last entry in list
    // order wins; a failed read or no text gives "".
    if (Z_SUCCEEDED(driver_->IO(&history, list))) {
        uintptr_t pos = 0;
        for (HVALUE e = hvListFirst(list, &pos); e != 0; e = hvListNext(list, &pos)) {
            const char* text = nullptr;
            if (hvGetElemStr(e, 1, &text) && text != nullptr)
                last = text;
        }
    }
    hvRelease(list);
    return last;
}

} // namespace mbdrv
