// The base of every communication channel (serial port, socket, modem). One connection
// thread per layer initializes the channel, connects it, watches it, reconnects it after a
// loss as the connection parameters say, runs the host's send-and-receive requests, and
// finally closes everything. Every state change is reported as an event to the host and as
// a log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cache/thread_pool_interfaces.h"
#include "core/data_buffer.h"
#include "core/io_api.h"
#include "phys/channel_statistics.h"
#include "phys/connection_events.h"
#include "core/data_buffer.h"
#include "phys/reconnect_policy.h"
#include "phys/request_manager.h"
#include "platform/event.h"

struct IChannelOwner;
class CConfigData;

// {49AC7F78-3947-46C9-82C2-847E74EB8F3B}
inline constexpr ZGUID IID_IIOInterface =
    ZGUID_INIT(0x49AC7F78, 0x3947, 0x46C9, 0x82, 0xC2, 0x84, 0x7E, 0x74, 0xEB, 0x8F, 0x3B);

struct IIOInterface : IUnknown {};

// What the channel objects report about their traffic.
struct SPhysicalLayerSpy {
    virtual void OnBytesSent(uint32_t n) = 0;
    virtual void OnBytesReceived(uint32_t n) = 0;
    virtual void OnDataReceived(const uint8_t* data, uint32_t n) = 0;
};

enum PhysicalState : uint32_t { kStateOffline = 0, kStateDisconnected = 1, kStateConnected = 2 };

class CPhysicalLayer : public IIOInterface, public CIOApi, public SPhysicalLayerSpy {
public:
    // Reads the connection parameters from the host's store; holds a reference to the host.
    CPhysicalLayer(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store);

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    virtual int32_t Stop();
    virtual int32_t Execute(DataBuffer* sendFrame, DataBuffer* receiveFrame, ChannelStatistics* statistics);
    virtual int32_t ReadByte(uint8_t* byte) = 0;
    virtual int32_t Read(uint8_t* buffer, uint32_t count) = 0;
    // Read that ends, as timed out, no later than deadlineMs on the monotonic clock
    // (platform::TickCount64) whatever keeps arriving. This one refuses a read once the
    // deadline has passed and otherwise reads as Read does; channels bound the read itself.
    virtual int32_t ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs);
    // How long the channel must stay quiet before what was sent counts as ended: the wait
    // for silence after a bad answer reads until no byte comes within it. This one is the
    // receive time-out; channels that know better say less.
    virtual uint32_t FrameSilenceMs() const { return Timeout(); }
    virtual int32_t ReadTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value);
    virtual int32_t WriteTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value);
    virtual int32_t GetStatus(uint32_t* state);
    virtual int32_t ForceDisconnect();
    virtual bool Initialize() = 0;
    virtual bool Connect() = 0;
    virtual bool Send(DataBuffer* frame) = 0;
    virtual void Poll() = 0;
    virtual bool IsConnectionLost() = 0;
    virtual bool AcceptIncoming() = 0;
    virtual bool HasPendingInput() = 0;
    virtual void Disconnect() = 0;
    virtual void Terminate() = 0;
    virtual void CancelBlocking();
    virtual int32_t IsPassive();
    virtual int32_t OnReconnectPostponed();
    // A descriptor whose readiness wakes the connection thread (for example a listening
    // socket), or -1. The layer consumes that readiness in AcceptIncoming or Poll.
    virtual int GetExtraWaitHandle();

    // SPhysicalLayerSpy
    void OnBytesSent(uint32_t n) override;
    void OnBytesReceived(uint32_t n) override;
    void OnDataReceived(const uint8_t* data, uint32_t n) override;

    // Starts the connection thread and waits until the channel is initialized; 1 when it
    // is, 0 when it could not be.
    int Start();

    // Waits, at most timeoutMs, while the first connection attempt after Start runs (its end,
    // or a stop, ends the wait); true unless the time ran out.
    bool WaitFirstConnect(uint32_t timeoutMs);

    // The layer whose request (sent and answered through RunRequest) runs on the calling
    // thread, else null. The request's caller holds that layer for its whole run, so the
    // framing may read its answer through it without taking the layer from the host again.
    static CPhysicalLayer* RunningOnThisThread();

    uint32_t State() const { return state_; }
    uint32_t Timeout() const { return timeout_; }
    uint32_t BytesSent() const { return bytesSent_; }
    uint32_t BytesReceived() const { return bytesReceived_; }
    IChannelOwner* Owner() const { return owner_; }

protected:
    virtual ~CPhysicalLayer();
    bool IsRunning() const { return running_; }
    void SetState(uint32_t state);
    // The first connection attempt has ended (or was never made) and its outcome is announced:
    // the status no longer says starting, and whoever waits for it goes on.
    void EndStarting();
    // Wakes the connection thread for its next pass without stopping it. Until that pass has
    // begun, callers hand their requests over rather than run them on the channel themselves.
    void WakeConnectionThread()
    {
        attention_ = true;
        stop_.Set();
    }
    // Forgets the last connection attempt, so that the next reconnection is not postponed.
    void ForgetLastAttempt() { policy_.ForgetLastAttempt(); }

private:
    static uint32_t ThreadProc(uintptr_t self);
    void ThreadBody();
    // The three ways to a connection attempt; each has its own events.
    enum class ConnectPath { kInitial, kAfterLoss, kRetry };
    enum class ConnectOutcome { kConnected, kFailed, kAborted };
    // One attempt: its events and log lines, the state, the host's notice and, when the
    // policy gives up after a failure, the abort.
    ConnectOutcome TryConnect(ConnectPath path);
    // The channel was lost; false when the thread gave up.
    bool ConnectionLost();
    void ConnectedAutomatically();
    bool CheckInactivity();
    void Abort();
    // Stop: the connection job has ended; its pool thread ends too.
    void EndConnectionThread();
    bool UnsolicitedReceive();
    int32_t RunRequest(PhysicalRequest* request);
    // Caller's thread: runs the request itself while the connection thread sleeps; false
    // when the channel is busy (the request is then handed over).
    bool RunInCaller(PhysicalRequest* request, int32_t* result);
    // Reports the event to the host and writes its log line; the arguments fill the formats
    // of both texts.
    void Post(ConnectionEvent event, ...);

    std::atomic<uint32_t> refs_{1};
    std::atomic<uint32_t> state_{kStateOffline};
    std::atomic<bool> starting_{false};
    IChannelOwner* owner_;
    std::atomic<uint32_t> timeout_;
    bool automaticMode_;
    // Used by the connection thread only (the channels call ForgetLastAttempt from it).
    ReconnectPolicy policy_;
    // Serialises Stop; job_ is set once by Start before the layer is shared.
    std::mutex stopLock_;
    IIOJob* job_ = nullptr;
    // The thread that runs ThreadBody while it runs, else 0. Execute decides by it whether the
    // caller is the connection thread: job_ belongs to Start and Stop and is not read elsewhere.
    std::atomic<uint32_t> connectionThread_{0};
    std::atomic<bool> running_{false};
    platform::Event initialized_;
    platform::Event stop_;
    // Manual reset: set while no first connection attempt is under way.
    platform::Event firstConnectEnded_;
    std::atomic<bool> connected_{false};
    std::atomic<uint32_t> bytesSent_{0};
    std::atomic<uint32_t> bytesReceived_{0};
    std::atomic<uint32_t> lastActivity_{0};
    CRequestManager requests_;
    // Held by the connection thread except while it sleeps, and by a caller that runs its
    // request itself: whoever holds it owns the channel.
    std::recursive_mutex channelLock_;
    // Set by WakeConnectionThread, cleared when the connection thread begins a pass.
    std::atomic<bool> attention_{false};
};
