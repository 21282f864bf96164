// The host object: exists while communication runs. It owns its own copy of the parameter
// store, the physical layer while online, the event queue, and the channel operations that
// the framing layers use. Drivers derive from it (the Modbus host).
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "config/config_data.h"
#include "core/io_api.h"
#include "driver/io_host_interface.h"
#include "phys/channel_statistics.h"

class CPhysicalLayer;
class DataBuffer;

class CIOHost : public IIOHost, public CIOApi {
public:
    static constexpr size_t kMaxEvents = 100;

    // Builds the store from the settings handle and applies the log settings.
    CIOHost(CIOGlobals* globals, HVALUE settings);

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t OnChannelConnected() override;
    int32_t OnChannelDisconnected() override;
    int32_t CanReceiveUnsolicited() override;
    int32_t OnBeforeSend(DataBuffer* frame) override;
    int32_t OnFrameReceived(DataBuffer* frame) override;
    int32_t OnUnsolicitedFrame(DataBuffer* frame) override;
    int32_t ReceiveFrame(DataBuffer* receiveFrame, DataBuffer* sentFrame) override = 0;
    int32_t ReportEvent(int32_t type, int32_t source, int32_t number, const char* format, ...) override
        __attribute__((format(printf, 5, 6)));
    int32_t OnAfterSend(DataBuffer* frame) override;
    int32_t ReadValue(IORequest* request, HVALUE value) override;
    int32_t WriteValue(IORequest* request, HVALUE value) override;
    int32_t ReadBlock(IORequest* request, HVALUE value) override;
    int32_t WriteBlock(IORequest* request, HVALUE value) override;
    int32_t ReadBlockElement(IORequest* request, HVALUE value) override;
    int32_t WriteBlockElement(IORequest* request, HVALUE value) override;
    int32_t MaskWriteValue(IORequest* request, HVALUE value) override;
    int32_t MaskWriteBlockElement(IORequest* request, HVALUE value) override;
    int32_t MaskWrite(IORequest* request, HVALUE value) override;
    int32_t Read(IORequest* request, HVALUE value) override;
    int32_t Write(IORequest* request, HVALUE value) override;
    int32_t BeforeOnline() override;
    int32_t AfterOnline(int32_t status) override;
    int32_t AfterOffline() override;
    int32_t BeforeOffline() override;
    int32_t ParameterChanged(const char* name) override;
    int32_t PrepareIO(IORequest* request, HVALUE value) override;

    // Going online creates the physical layer; 1 when the driver stays offline. Going online
    // and offline may be asked from any thread at once: one transition runs at a time.
    int32_t GoOnline(bool force);
    int32_t GoOffline();
    bool IsOnline();
    // Called by the driver object when it lets the host go: goes offline for good (a later
    // GoOnline, from a request still in flight, is refused) and closes the log. A request
    // that still holds the host finishes against it and fails for want of a channel.
    void Close();
    bool IsClosed() const { return closed_; }

    // Channel operations of the framing layers. Each takes the layer with a reference under
    // the lock and calls it outside the lock.
    int32_t SendAndReceive(DataBuffer* frame, DataBuffer* answer);
    int32_t Send(DataBuffer* frame);
    int32_t Sgets(DataBuffer* buffer, uint32_t count);
    bool IsConnected();
    // The physical layer with a reference, or null while offline.
    CPhysicalLayer* TakeLayer();

    // Opens or closes the log as "IO.Log.Enable" and "IO.Log.Filename" say; with dump, the
    // configuration follows.
    void ApplyLogSettings(bool dump);

    // Moves every queued event, oldest first, to events (the caller owns the references).
    void TakeEvents(std::vector<HVALUE>& events);
    size_t EventCount();

    CConfigData& Store() { return store_; }
    const ChannelStatistics& LastStatistics() const { return statistics_; }

protected:
    virtual ~CIOHost();
    // Creates the channel that "IO.Type" selects; tests give their own.
    virtual int32_t CreatePhysicalLayer(CPhysicalLayer** layer);

private:
    std::atomic<uint32_t> refs_{1};
    // Held for a whole transition online or offline; never taken on the connection thread.
    std::recursive_mutex transitionLock_;
    std::atomic<bool> closed_{false};
    std::recursive_mutex layerLock_;
    CPhysicalLayer* layer_ = nullptr;
    CConfigData store_;
    std::atomic<bool> firstIO_{true};
    ChannelStatistics statistics_;
    std::mutex eventLock_;
    std::deque<HVALUE> events_;
};
