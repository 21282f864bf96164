/*
 * Implements the reference-counted driver object the host talks to: it keeps the settings handle
 * and configuration store, starts and stops communication through a CIOHost it owns, and routes
 * each request through conversion, validation and dispatch. commLock_ serialises settings, start,
 * stop and shutdown, while hostLock_ guards only host_, so IO can take a host reference without
 * waiting for a start or stop.
 */
#include "driver/io_factory.h"

#include <cstdio>
#include <cstring>

#include "driver/io_host.h"
#include "driver/library_casts.h"
#include "driver/request_conversion.h"
#include "log/driver_identity.h"
#include "log/io_log.h"
#include "log/log_categories.h"
#include "log/trace_text.h"
#include "phys/physical_layer.h"
#include "zolan/status.h"

namespace {

bool IsEmpty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

} // namespace

CIOFactory::CIOFactory(CIOGlobals* globals) : CIOApi(globals), store_(globals) {}

// Closes and drops a host still running, then releases the settings handle this object holds.
CIOFactory::~CIOFactory()
{
    if (host_ != nullptr) {
        host_->Close();
        host_->Release();
        host_ = nullptr;
    }
    if (settings_ != 0)
        hvRelease(settings_);
    settings_ = 0;
}

// Returns the host with a reference taken under hostLock_, so a concurrent stop cannot free it
// while the caller uses it; the caller must release it.
CIOHost* CIOFactory::AcquireHost() const
{
    std::lock_guard<std::mutex> guard(hostLock_);
    if (host_ != nullptr)
        host_->AddRef();
    return host_;
}

// Unlike AcquireHost, takes no reference.
CIOHost* CIOFactory::Host() const
{
    std::lock_guard<std::mutex> guard(hostLock_);
    return host_;
}

bool CIOFactory::IsStarted() const { return Host() != nullptr; }

// Hands out one of five interfaces with a reference added; IID_IUnknown maps to IIODriverInstance,
// and any other id clears out and gives ZE_NOINTERFACE.
int32_t CIOFactory::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    if (iid == IID_IIODriverInstance || iid == IID_IUnknown)
        *out = static_cast<IIODriverInstance*>(this);
    else if (iid == IID_IIOParseTag)
        *out = static_cast<IIOParseTag*>(this);
    else if (iid == IID_IIOImportTags)
        *out = static_cast<IIOImportTags*>(this);
    else if (iid == IID_IIONormalizeAddress)
        *out = static_cast<IIONormalizeAddress*>(this);
    else if (iid == IID_IIOAdviseTag)
        *out = static_cast<IIOAdviseTag*>(this);
    else {
        *out = nullptr;
        return ZE_NOINTERFACE;
    }
    AddRef();
    return ZS_OK;
}

uint32_t CIOFactory::AddRef() { return ++refs_; }

uint32_t CIOFactory::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

const char* CIOFactory::GetDriverName() { return zolan::kDriverName; }

uint32_t CIOFactory::GetCaps() { return zolan::kDriverCaps; }

int32_t CIOFactory::SetSettingsHandle(HVALUE settings)
{
    std::lock_guard<std::mutex> comm(commLock_);
    // The new handle is held before the old one is let go: a host that passes the handle it
    // already gave, after dropping its own reference, must not see it released in between.
    if (settings != 0)
        hvAddRef(settings);
    const HVALUE old = settings_.exchange(settings);
    if (old != 0)
        hvRelease(old);
    // A null handle empties the store and leaves nothing held.
    if (settings == 0) {
        store_.Clear();
        return ZS_OK;
    }
    store_.LoadFromSettings(settings);
    // An empty store after loading, whether the handle had no valid header, no entries or failed
    // to load, is filled with the library's defaults and any this driver adds, then written back
    // into the handle.
    if (store_.Count() == 0) {
        WriteLibraryDefaults(store_);
        AddDefaultParameters(&store_);
        store_.SaveToSettings(settings);
    } else if (RenameLegacyParameters(store_)) {
        store_.SaveToSettings(settings);
    }
    return ZS_OK;
}

// The configuration pages are not part of this build: the dialog is refused and the
// settings handle stays as it is.
int32_t CIOFactory::DriverDialog(void*) { return ZE_NOTIMPL; }

int32_t CIOFactory::StartComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    std::lock_guard<std::mutex> comm(commLock_);
    // Any running host is stopped first, so a second start replaces it.
    StopCommLocked(a, b, c, d);
    CIOHost* host = CreateHost(a, b, c, d);
    if (host == nullptr)
        return ZE_OUTOFMEMORY;
    {
        // The host is published before it goes online: requests made meanwhile wait for the
        // first connection as they would after the start.
        std::lock_guard<std::mutex> guard(hostLock_);
        host_ = host;
    }
    // Only the low 16 bits of each start parameter are logged.
    Log(zlog::DRIVER, "drvStartComm(%u,%u,%u,%u)", a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, d & 0xFFFF);
    int32_t status = host->GoOnline(false);
    // On failure the just-published host is taken back down and its status passed on.
    if (Z_FAILED(status)) {
        StopCommLocked(a, b, c, d);
        return status;
    }
    // When GoOnline answers ZS_FALSE and IO.StartOffline is set, the configuration is dumped to
    // the log.
    if (status == ZS_FALSE && host->Store().GetFlag("IO.StartOffline", 0) != 0)
        host->Store().DumpConfiguration();
    return ZS_OK;
}

int32_t CIOFactory::StopComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    std::lock_guard<std::mutex> comm(commLock_);
    return StopCommLocked(a, b, c, d);
}

// Callers hold commLock_; host_ is cleared under hostLock_ first, so new IO calls find no host
// before this one is closed.
int32_t CIOFactory::StopCommLocked(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    CIOHost* host = nullptr;
    {
        std::lock_guard<std::mutex> guard(hostLock_);
        host = host_;
        host_ = nullptr;
    }
    if (host == nullptr)
        return ZS_FALSE;
    Log(zlog::DRIVER, "drvStopComm(%u,%u,%u,%u)", a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, d & 0xFFFF);
    // Requests in flight hold references of their own: they fail for want of a channel once
    // the host is offline, and the last of them frees it.
    host->Close();
    host->Release();
    return ZS_OK;
}

// Runs one request: takes a host reference, brings older request versions to the current form,
// validates the address when the caller has not, dispatches, and restores the caller's request
// before returning.
int32_t CIOFactory::IO(IORequest* request, HVALUE value)
{
    if (request == nullptr || value == 0)
        return ZE_POINTER;
    // The request holds the host for its whole run, whatever other threads start or stop.
    CIOHost* const host = AcquireHost();
    if (host == nullptr)
        return ZE_NOT_STARTED;
    // Releases the host reference on every return path below.
    struct HostReference {
        CIOHost* host;
        ~HostReference() { host->Release(); }
    } hold{host};
    IORequest converted;
    HVALUE createdStatus = 0;
    IORequest* current = request;
    // Requests older than version 3 are converted into a local copy; if the conversion set no
    // status value, one is created for this call and released at the end.
    if (request->version < 3) {
        int32_t status = ConvertOldRequest(request, &converted);
        if (Z_FAILED(status))
            return status;
        if (converted.status == 0) {
            createdStatus = hvCreate();
            if (createdStatus == 0)
                return ZE_OUTOFMEMORY;
            converted.status = createdStatus;
        }
        current = &converted;
    }
    int32_t result = ZS_OK;
    HVALUE traced = value;
    // The trace line is built only when there is a log to write it to.
    CIOLog trace(Logger() != nullptr && Logger()->IsEnabled() ? Logger() : nullptr, current, &traced, &result);

    // Kept so the caller's blob pointer can be put back after dispatch.
    IIOParseBlob* const originalBlob = current->parseBlob;
    IIOParseBlob* validatedBlob = nullptr;
    if ((current->flags & ZREQ_FLAG_VALIDATED) == 0) {
        // A parse blob counts only from version 5; a request naming a device, an item or such a
        // blob gets ZE_FORM_NOT_SUPPORTED instead of validation.
        const bool blob = current->version >= 5 && current->parseBlob != nullptr;
        if (!IsEmpty(current->device) || !IsEmpty(current->item) || blob) {
            result = ZE_FORM_NOT_SUPPORTED;
        } else {
            TagParseRecord record{};
            record.dataType = HV_HVAL;
            // Block services pass their block size as the element count, all others 0.
            record.elementCount = (current->service & ZSVC_BLOCK) != 0 ? current->blockSize : 0;
            record.n1 = current->n1;
            record.n2 = current->n2;
            record.n3 = current->n3;
            record.n4 = current->n4;
            // With no device or item, Validate checks a library address when n1 is 0xFFFF and
            // calls ValidateAddress otherwise.
            result = Validate(nullptr, nullptr, &record);
            if (Z_SUCCEEDED(result)) {
                current->n1 = record.n1;
                current->n2 = record.n2;
                current->n3 = record.n3;
                current->n4 = record.n4;
                validatedBlob = record.parseBlob;
                // The validated blob is lent to the request only for dispatch.
                current->parseBlob = validatedBlob;
            } else if (record.parseBlob != nullptr) {
                // A blob produced by a failed validation is released at once.
                record.parseBlob->Release();
            }
        }
    }
    if (Z_SUCCEEDED(result))
        result = Dispatch(host, current, value);
    // Closed while the request still holds the validated address and blob, before they are
    // restored.
    trace.Close();
    if (validatedBlob != nullptr) {
        // The caller's blob pointer returns and the validation's reference is dropped.
        current->parseBlob = originalBlob;
        validatedBlob->Release();
    }
    if (current != request) {
        // The caller sees the address that validation settled on.
        request->n1 = current->n1;
        request->n2 = current->n2;
        request->n3 = current->n3;
        request->n4 = current->n4;
    }
    // Only a status value created above is released; one from the caller or the conversion is left
    // alone.
    if (createdStatus != 0)
        hvRelease(createdStatus);
    return result;
}

// n1 = 0xFFFF marks the library's own tags: n3 = 0 is served by the library, n3 from 2 to 5 goes
// to the physical layer for read and write services only, and any other case, or n2 not 0, is
// ZE_NOTIMPL. Other addresses go through PrepareIO and then the host method for the service.
int32_t CIOFactory::Dispatch(CIOHost* host, IORequest* request, HVALUE value)
{
    if (request->n1 == 0xFFFF) {
        if (request->n2 != 0)
            return ZE_NOTIMPL;
        if (request->n3 == 0)
            return ServeLibraryTag(host, request, value);
        if (request->n3 < 2 || request->n3 > 5)
            return ZE_NOTIMPL;
        const uint16_t service = request->service;
        const bool read =
            service == ZSVC_READ_VALUE || service == ZSVC_READ_BLOCK || service == ZSVC_READ_BLOCK_ELEMENT;
        const bool write =
            service == ZSVC_WRITE_VALUE || service == ZSVC_WRITE_BLOCK || service == ZSVC_WRITE_BLOCK_ELEMENT;
        if (!read && !write)
            return ZE_NOTIMPL;
        // TakeLayer gives a reference, released right after the one call.
        CPhysicalLayer* layer = host->TakeLayer();
        if (layer == nullptr)
            return ZE_FAIL;
        int32_t status = read ? layer->ReadTag(request->n3, request->n4, request, value)
                              : layer->WriteTag(request->n3, request->n4, request, value);
        layer->Release();
        return status;
    }
    // A failing PrepareIO stops the request before any service runs.
    int32_t status = host->PrepareIO(request, value);
    if (Z_FAILED(status))
        return status;
    switch (request->service) {
    case ZSVC_READ_VALUE:
        return host->ReadValue(request, value);
    case ZSVC_WRITE_VALUE:
        return host->WriteValue(request, value);
    case ZSVC_READ_BLOCK:
        return host->ReadBlock(request, value);
    case ZSVC_WRITE_BLOCK:
        return host->WriteBlock(request, value);
    case ZSVC_READ_BLOCK_ELEMENT:
        return host->ReadBlockElement(request, value);
    case ZSVC_WRITE_BLOCK_ELEMENT:
        return host->WriteBlockElement(request, value);
    case ZSVC_MASK_WRITE_VALUE:
        return host->MaskWriteValue(request, value);
    case ZSVC_MASK_WRITE_BLOCK_ELEMENT:
        return host->MaskWriteBlockElement(request, value);
    default:
        // Services outside the eight handled here are ZE_NOTIMPL.
        return ZE_NOTIMPL;
    }
}

// Before the last release the host object, which holds the driver object, must go: without
// this the two would keep each other alive with the channel running.
int32_t CIOFactory::Shutdown()
{
    std::lock_guard<std::mutex> comm(commLock_);
    StopCommLocked(0, 0, 0, 0);
    return ZS_OK;
}

// Answers ZE_NOT_HANDLED, which Normalize passes back without a trace line.
int32_t CIOFactory::NormalizeAddress(IORequest*, IIOAreaRegistry*, NormalizeResult*) { return ZE_NOT_HANDLED; }

int32_t CIOFactory::UnnormalizeAddress(uint32_t, uint32_t, IIOAreaRegistry*, TagParseRecord*) { return ZE_NOT_HANDLED; }

// Cast codes the library does not handle fail here with ZE_CAST_MISMATCH, which LogCast records as
// FAILED.
int32_t CIOFactory::CastAfterReadHook(HVALUE, uint32_t, uint32_t, uint32_t, HVALUE) { return ZE_CAST_MISMATCH; }

int32_t CIOFactory::CastBeforeWriteHook(HVALUE, uint32_t, uint32_t, uint32_t, HVALUE) { return ZE_CAST_MISMATCH; }

int32_t CIOFactory::CanAdvise(IORequest*) { return 0; }

void CIOFactory::AddDefaultParameters(CConfigData*) {}

CIOPropertyPage* CIOFactory::GetPropertyPage(CConfigData*, uint32_t) { return nullptr; }

// Named tags that are not library tags fail validation with ZE_NOTIMPL.
int32_t CIOFactory::ParseTagName(const wchar_t*, const wchar_t*, TagParseRecord*) { return ZE_NOTIMPL; }

// Plain numeric addresses are accepted as they stand.
int32_t CIOFactory::ValidateAddress(TagParseRecord*) { return ZS_OK; }

int32_t CIOFactory::ImportDriverTags(IIOTagBrowser*) { return ZS_OK; }

// Order of the checks: a given item is first tried as a library tag name, then parsed with the
// device; without an item, n1 = 0xFFFF means a library address, a device alone is parsed, and
// otherwise the numeric address is checked.
int32_t CIOFactory::Validate(const wchar_t* device, const wchar_t* item, TagParseRecord* record)
{
    if (record == nullptr)
        return ZE_POINTER;
    // The texts of the trace lines are built only when there is a log to write them to.
    const bool traced = Logger() != nullptr && Logger()->IsEnabled();
    // Copied before validation changes the record, for the before text of the trace.
    const TagParseRecord original = *record;
    int32_t status;
    if (!IsEmpty(item)) {
        status = ValidateLibraryTagName(item, record) ? ZS_OK : ParseTagName(device, item, record);
    } else if (record->n1 == 0xFFFF) {
        status = ValidateLibraryTagAddress(record);
    } else if (!IsEmpty(device)) {
        status = ParseTagName(device, item, record);
    } else {
        status = ValidateAddress(record);
    }
    if (!traced)
        return status;
    ztrace::TagText before(original);
    if (Z_FAILED(status)) {
        Log(zlog::TAG, "Tag(%s).Validate = ERROR (%08X)", before.c_str(), static_cast<uint32_t>(status));
        return status;
    }
    ztrace::TagText after(*record);
    // The tag is shown twice only when validation changed its text.
    if (std::strcmp(before.c_str(), after.c_str()) != 0)
        Log(zlog::TAG, "Tag(%s).Validate = Tag(%s) (type=%u;flags=%u)", before.c_str(), after.c_str(), record->dataType,
            record->tagFlags);
    else
        Log(zlog::TAG, "Tag(%s).Validate = SUCCESS (type=%u;flags=%u)", before.c_str(), record->dataType,
            record->tagFlags);
    return status;
}

// The result is zeroed before the area registry is checked, so a caller gets a cleared result even
// on ZE_POINTER.
int32_t CIOFactory::Normalize(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result)
{
    if (result == nullptr || request == nullptr)
        return ZE_POINTER;
    *result = NormalizeResult{};
    if (areas == nullptr)
        return ZE_POINTER;
    int32_t status = NormalizeAddress(request, areas, result);
    if (status == ZE_NOT_HANDLED)
        return status;
    ztrace::TagText tag(*request);
    if (Z_FAILED(status)) {
        Log(zlog::SUPERBLOCK, "Tag(%s).Normalize = ERROR (%08X)", tag.c_str(), static_cast<uint32_t>(status));
        return status;
    }
    // For example bit 3 adds ".Bit3" after the linear address.
    char bit[32] = "";
    if (result->bit != 0)
        std::snprintf(bit, sizeof bit, ".Bit%u", result->bit);
    // The count and cast code are shown only when either is set.
    if (result->count == 0 && result->castCode == 0)
        Log(zlog::SUPERBLOCK, "Tag(%s).Normalize = Linear(%u:%u)%s", tag.c_str(), result->area, result->address, bit);
    else
        Log(zlog::SUPERBLOCK, "Tag(%s).Normalize = Linear(%u:%u)%s (x%u,%08X)", tag.c_str(), result->area,
            result->address, bit, result->count, result->castCode);
    return status;
}

int32_t CIOFactory::Unnormalize(uint32_t address, uint32_t area, IIOAreaRegistry* areas, TagParseRecord* record)
{
    if (record == nullptr)
        return ZE_POINTER;
    // A blob the record already holds is released before the record is cleared, so its reference
    // is not lost.
    if (record->parseBlob != nullptr)
        record->parseBlob->Release();
    *record = TagParseRecord{};
    if (areas == nullptr)
        return ZE_POINTER;
    int32_t status = UnnormalizeAddress(address, area, areas, record);
    if (Z_FAILED(status)) {
        Log(zlog::SUPERBLOCK, "Linear(%u:%u).Unnormalize = ERROR (%08X)", area, address, static_cast<uint32_t>(status));
        return status;
    }
    ztrace::TagText tag(*record);
    Log(zlog::SUPERBLOCK, "Linear(%u:%u).Unnormalize = Tag(%s)", area, address, tag.c_str());
    return status;
}

int32_t CIOFactory::CastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination)
{
    if (source == 0 || destination == 0)
        return ZE_POINTER;
    // Library cast codes are handled by the library, all others by the hook; both outcomes are
    // logged.
    int32_t status = IsLibraryCast(castCode) ? LibraryCastAfterRead(source, size, count, castCode, destination)
                                             : CastAfterReadHook(source, size, count, castCode, destination);
    LogCast("CAST AFTER READ", source, size, count, castCode, destination, status);
    return status;
}

int32_t CIOFactory::CastBeforeWrite(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination)
{
    if (source == 0 || destination == 0)
        return ZE_POINTER;
    int32_t status = IsLibraryCast(castCode) ? LibraryCastBeforeWrite(source, size, count, castCode, destination)
                                             : CastBeforeWriteHook(source, size, count, castCode, destination);
    LogCast("CAST BEFORE WRITE", source, size, count, castCode, destination, status);
    return status;
}

void CIOFactory::LogCast(const char* what, HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                         HVALUE destination, int32_t status) const
{
    const uint32_t flags = ztrace::kNoPrefix | ztrace::kShortArrays;
    ztrace::ValueText from(source, flags);
    if (Z_FAILED(status)) {
        Log(zlog::SUPERBLOCK, "%s (%u*%u;%08X) %s => FAILED (%08X)", what, size, count, castCode, from.c_str(),
            static_cast<uint32_t>(status));
        return;
    }
    // Only on success is the destination turned into text.
    ztrace::ValueText to(destination, flags);
    Log(zlog::SUPERBLOCK, "%s (%u*%u;%08X) %s => %s", what, size, count, castCode, from.c_str(), to.c_str());
}

// Without a tag cache no registration can be kept.
int32_t CIOFactory::Start(IORequest*, IIOAdviseCallback* callback, uint32_t)
{
    // A null callback is ZE_POINTER; any other call is ZE_UNEXPECTED.
    if (callback == nullptr)
        return ZE_POINTER;
    return ZE_UNEXPECTED;
}

int32_t CIOFactory::Stop(uint32_t) { return ZE_UNEXPECTED; }

int32_t CIOFactory::SetScan(uint32_t, uint32_t) { return ZE_UNEXPECTED; }
