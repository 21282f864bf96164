/*
 * Manages the host object's life while communication runs; it is reference-counted, and Release
 * deletes it when the count reaches zero. GoOnline creates the physical layer from the store's
 * "IO.Type", and GoOffline detaches and stops it; both run under transitionLock_, so only one
 * transition runs at a time. Send, SendAndReceive, Sgets, IsConnected and PrepareIO take a counted
 * layer reference through TakeLayer and call it outside layerLock_. ReportEvent queues events, up
 * to kMaxEvents of them, until TakeEvents moves them out. Close must come before the last Release
 * when the driver object lets the host go, because the destructor closes the log only for a host
 * that was never closed.
 */
#include "driver/io_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "log/log_categories.h"
#include "core/data_buffer.h"
#include "phys/physical_layer.h"
#include "phys/physical_layer_factory.h"
#include "platform/clock.h"
#include "zolan/status.h"

// With a zero settings handle the store is not loaded, and the log settings are applied from it as
// constructed; false means the configuration is not dumped.
CIOHost::CIOHost(CIOGlobals* globals, HVALUE settings) : CIOApi(globals), store_(globals)
{
    if (settings != 0)
        store_.LoadFromSettings(settings);
    ApplyLogSettings(false);
}

CIOHost::~CIOHost()
{
    {
        // Only events still queued are released here; events moved out by TakeEvents belong to
        // their caller.
        std::lock_guard<std::mutex> guard(eventLock_);
        for (HVALUE event : events_)
            hvRelease(event);
        events_.clear();
    }
    // A host the driver object let go has closed the log already; the log may belong to the
    // host started after it by now.
    if (!closed_ && Logger() != nullptr)
        Logger()->Close();
}

void CIOHost::Close()
{
    {
        // Setting closed_ under the transition lock waits out any running transition, and any
        // GoOnline after it returns ZE_NOT_STARTED. The lock is recursive, so GoOffline can take
        // it again on this thread.
        std::lock_guard<std::recursive_mutex> transition(transitionLock_);
        closed_ = true;
        GoOffline();
    }
    if (Logger() != nullptr)
        Logger()->Close();
}

int32_t CIOHost::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    // Both interface IDs return the same IIOHost pointer and add one reference, which the caller
    // releases.
    if (iid == IID_IIOHost || iid == IID_IUnknown) {
        *out = static_cast<IIOHost*>(this);
        AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

uint32_t CIOHost::AddRef() { return ++refs_; }

uint32_t CIOHost::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// Default channel callbacks accept everything, but report that unsolicited frames cannot be
// received and refuse them.
int32_t CIOHost::OnChannelConnected() { return ZS_OK; }
int32_t CIOHost::OnChannelDisconnected() { return ZS_OK; }
int32_t CIOHost::CanReceiveUnsolicited() { return ZE_FAIL; }
int32_t CIOHost::OnBeforeSend(DataBuffer*) { return ZS_OK; }
int32_t CIOHost::OnFrameReceived(DataBuffer*) { return ZS_OK; }
int32_t CIOHost::OnUnsolicitedFrame(DataBuffer*) { return ZE_FAIL; }
int32_t CIOHost::OnAfterSend(DataBuffer*) { return ZS_OK; }

int32_t CIOHost::ReportEvent(int32_t type, int32_t source, int32_t number, const char* format, ...)
{
    if (format == nullptr)
        return ZE_POINTER;
    // vsnprintf cuts longer text to 1023 characters plus the terminator.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    HVALUE event = hvCreate();
    if (event == 0)
        return ZE_OUTOFMEMORY;
    // The event is a four-element array of type, source, number and text; if any step fails, the
    // half-built value is released.
    if (!hvMakeArray(event, HV_HVAL, 4) || !hvSetElemI32(event, 0, type) || !hvSetElemI32(event, 1, source) ||
        !hvSetElemI32(event, 2, number) || !hvSetElemStr(event, 3, text)) {
        hvRelease(event);
        return ZE_OUTOFMEMORY;
    }
    // The event's timestamp is the time it was posted, which is when it occurred.
    hvSetTimestamp(event, hvGetCurrentTimeSeconds());
    std::lock_guard<std::mutex> guard(eventLock_);
    events_.push_back(event);
    // Only the newest kMaxEvents stay queued: a 101st push releases and drops the oldest.
    while (events_.size() > kMaxEvents) {
        hvRelease(events_.front());
        events_.pop_front();
    }
    return ZS_OK;
}

void CIOHost::TakeEvents(std::vector<HVALUE>& events)
{
    std::lock_guard<std::mutex> guard(eventLock_);
    // Appends to what the caller's vector already holds, and the queue gives up its references.
    events.insert(events.end(), events_.begin(), events_.end());
    events_.clear();
}

size_t CIOHost::EventCount()
{
    std::lock_guard<std::mutex> guard(eventLock_);
    return events_.size();
}

// Every tag service funnels into Read, Write or MaskWrite, and MaskWrite funnels into Write; a
// driver overrides Read and Write, which otherwise return ZE_NOTIMPL.
int32_t CIOHost::ReadValue(IORequest* r, HVALUE v) { return Read(r, v); }
int32_t CIOHost::WriteValue(IORequest* r, HVALUE v) { return Write(r, v); }
int32_t CIOHost::ReadBlock(IORequest* r, HVALUE v) { return Read(r, v); }
int32_t CIOHost::WriteBlock(IORequest* r, HVALUE v) { return Write(r, v); }
int32_t CIOHost::ReadBlockElement(IORequest* r, HVALUE v) { return Read(r, v); }
int32_t CIOHost::WriteBlockElement(IORequest* r, HVALUE v) { return Write(r, v); }
int32_t CIOHost::MaskWriteValue(IORequest* r, HVALUE v) { return MaskWrite(r, v); }
int32_t CIOHost::MaskWriteBlockElement(IORequest* r, HVALUE v) { return MaskWrite(r, v); }
int32_t CIOHost::MaskWrite(IORequest* r, HVALUE v) { return Write(r, v); }
int32_t CIOHost::Read(IORequest*, HVALUE) { return ZE_NOTIMPL; }
int32_t CIOHost::Write(IORequest*, HVALUE) { return ZE_NOTIMPL; }
int32_t CIOHost::BeforeOnline() { return ZS_OK; }
int32_t CIOHost::AfterOnline(int32_t) { return ZS_OK; }
int32_t CIOHost::AfterOffline() { return ZS_OK; }
int32_t CIOHost::BeforeOffline() { return ZS_OK; }
int32_t CIOHost::ParameterChanged(const char*) { return ZS_OK; }

int32_t CIOHost::PrepareIO(IORequest*, HVALUE)
{
    // The exchange lets exactly one call, the first one, do the wait; concurrent and later calls
    // return at once. If the host is offline at that first call, the wait is skipped for good.
    if (!firstIO_.exchange(false))
        return ZS_OK;
    CPhysicalLayer* layer = TakeLayer();
    if (layer == nullptr)
        return ZS_OK;
    // The first connection attempt is bounded by the channel's own time-outs; its end, or a
    // stop of the layer, ends the wait at once.
    layer->WaitFirstConnect(platform::kInfinite);
    layer->Release();
    return ZS_OK;
}

int32_t CIOHost::CreatePhysicalLayer(CPhysicalLayer** layer)
{
    return ::CreatePhysicalLayer(Globals(), this, store_, layer);
}

int32_t CIOHost::GoOnline(bool force)
{
    std::lock_guard<std::recursive_mutex> transition(transitionLock_);
    if (closed_)
        return ZE_NOT_STARTED;
    {
        std::lock_guard<std::recursive_mutex> guard(layerLock_);
        // A host that is already online fails without calling BeforeOnline or AfterOnline.
        if (layer_ != nullptr)
            return ZE_FAIL;
    }
    // "IO.StartOffline" is obeyed only when force is false; the return is ZS_FALSE, and no hooks
    // run.
    if (!force && store_.GetFlag("IO.StartOffline", 0) != 0) {
        Log(zlog::DRIVER, "I/O Interface not activated, the driver is OFFLINE!!!");
        return ZS_FALSE;
    }
    // The result of BeforeOnline is ignored; going online continues regardless.
    BeforeOnline();
    int32_t result = ZS_OK;
    {
        std::lock_guard<std::recursive_mutex> guard(layerLock_);
        // Checked again because layerLock_ was released between the first check and here.
        if (layer_ == nullptr) {
            std::string type;
            store_.GetText("IO.Type", "None", type);
            if (ChannelTypeFromName(type) != ChannelType::None)
                store_.DumpConfiguration();
            CPhysicalLayer* layer = nullptr;
            result = CreatePhysicalLayer(&layer);
            // A channel configured as none is mapped to ZS_FALSE, so the caller sees "staying
            // offline" and not a failure.
            if (result == ZE_IO_TYPE_NONE) {
                Log(zlog::DRIVER, "I/O Interface was configured as 'NONE', the driver is OFFLINE!!!");
                result = ZS_FALSE;
            } else if (Z_FAILED(result)) {
                Log(zlog::DRIVER, "Failed do create I/O Interface (hr = %08X)", static_cast<uint32_t>(result));
            } else {
                layer_ = layer;
                result = ZS_OK;
            }
        }
    }
    // AfterOnline sees ZS_OK, ZS_FALSE or the failure code, and the same value is returned.
    AfterOnline(result);
    return result;
}

int32_t CIOHost::GoOffline()
{
    std::lock_guard<std::recursive_mutex> transition(transitionLock_);
    bool online = false;
    {
        std::lock_guard<std::recursive_mutex> guard(layerLock_);
        online = layer_ != nullptr;
    }
    // BeforeOffline runs only when a layer exists, while AfterOffline runs on every call.
    if (online) {
        BeforeOffline();
        CPhysicalLayer* layer = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(layerLock_);
            layer = layer_;
            // Once layer_ is cleared, later TakeLayer calls get null, while callers already
            // holding a reference keep the layer alive until they release it.
            layer_ = nullptr;
        }
        if (layer != nullptr) {
            // Stop runs with layerLock_ released, so channel operations reaching TakeLayer are not
            // held up behind it.
            layer->Stop();
            layer->Release();
        }
    }
    AfterOffline();
    return ZS_OK;
}

bool CIOHost::IsOnline()
{
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    return layer_ != nullptr;
}

CPhysicalLayer* CIOHost::TakeLayer()
{
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    if (layer_ != nullptr)
        layer_->AddRef();
    return layer_;
}

int32_t CIOHost::SendAndReceive(DataBuffer* frame, DataBuffer* answer)
{
    // Cleared first, so every failing return leaves the answer empty.
    answer->Clear();
    if (frame->HasError())
        return ZE_OUTOFMEMORY;
    CPhysicalLayer* layer = TakeLayer();
    if (layer == nullptr)
        return ZE_FAIL;
    int32_t result = layer->Execute(frame, answer, &statistics_);
    layer->Release();
    // A growth error in the answer discards any partial data and overrides the layer's result.
    if (answer->HasError()) {
        answer->Clear();
        return ZE_OUTOFMEMORY;
    }
    return result;
}

int32_t CIOHost::Send(DataBuffer* frame)
{
    if (frame->HasError())
        return ZE_OUTOFMEMORY;
    CPhysicalLayer* layer = TakeLayer();
    if (layer == nullptr)
        return ZE_FAIL;
    // No answer buffer is passed, and no answer is collected.
    int32_t result = layer->Execute(frame, nullptr, &statistics_);
    layer->Release();
    return result;
}

int32_t CIOHost::Sgets(DataBuffer* buffer, uint32_t count)
{
    CPhysicalLayer* layer = TakeLayer();
    if (layer == nullptr) {
        Log(zlog::DRIVER, "sgets failed, I/O interface is not connected (hr=%08X)!", static_cast<uint32_t>(ZE_FAIL));
        return ZE_FAIL;
    }
    // Appends count bytes at the end of the buffer; if that growth fails, the result is
    // ZE_OUTOFMEMORY.
    uint8_t* room = buffer->Grow(count);
    int32_t result = ZE_OUTOFMEMORY;
    if (room != nullptr) {
        // Bytes that do not arrive read as 0.
        std::memset(room, 0, count);
        result = layer->Read(room, count);
    }
    layer->Release();
    return result;
}

bool CIOHost::IsConnected()
{
    CPhysicalLayer* layer = TakeLayer();
    if (layer == nullptr)
        return false;
    uint32_t state = 0;
    layer->GetStatus(&state);
    layer->Release();
    // Offline, or any layer state other than kStateConnected, counts as not connected.
    return state == kStateConnected;
}

void CIOHost::ApplyLogSettings(bool dump)
{
    CIOLogger* logger = Logger();
    if (logger == nullptr)
        return;
    if (store_.GetFlag("IO.Log.Enable", 0) != 0) {
        std::string name;
        store_.GetText("IO.Log.Filename", "", name);
        // A log that cannot be opened or is refused leaves the driver running without one.
        if (!name.empty() && Z_FAILED(logger->Open(name.c_str())))
            ReportEvent(zevent::kWarning, zevent::kSourceLibrary, 0, "%s", logger->OpenProblem().c_str());
        if (dump)
            store_.DumpConfiguration();
    } else {
        // With logging disabled the log is closed, even if it was never opened.
        logger->Close();
    }
}
