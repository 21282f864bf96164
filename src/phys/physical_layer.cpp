/*
 * Runs a channel's connection thread. The thread initialises the channel, connects and reconnects
 * as the reconnect policy decides, closes idle connections, reads unsolicited frames and runs
 * requests, and it reports each step to the owner through Post. Callers reach the channel through
 * Execute, which runs a request on the caller's thread when the channel lock is free and the
 * connection is sound, and otherwise hands it to the request handler for the thread to run. The
 * thread holds channelLock_ for each pass and gives it up only while it sleeps. Start waits until
 * initialisation ends, and Stop waits for the thread to finish.
 */
#include "phys/physical_layer.h"

#include <cstdarg>
#include <cstdio>

#include "config/config_data.h"
#include "log/log_categories.h"
#include "phys/channel_owner.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "zolan/status.h"

namespace {

// This is the longest sleep of one loop pass and the wait step of Abort's idle loop, so an expired
// retry period is acted on within about a second.
constexpr uint32_t kLoopWaitMs = 1000;
// This is the sleep while connected when no input was pending; after frames were read, waitMs is 0
// and the next pass runs at once.
constexpr uint32_t kUnsolicitedIdleWaitMs = 40;
// One pass stops reading unsolicited frames after this long, so lost-connection checks and
// requests still get their turn.
constexpr uint32_t kUnsolicitedBudgetMs = 1000;

// Initial-exec, as the thread id: the variable lives in the thread's static block, not in one
// the loader allocates lazily and a host's unload of the library leaves behind.
thread_local CPhysicalLayer* tRunningLayer __attribute__((tls_model("initial-exec"))) = nullptr;

// Marks the layer as running a request on this thread for the guard's life.
class RunningLayer {
public:
    // The guard saves the previous value and restores it, so a nested run leaves the outer layer
    // marked when it ends.
    explicit RunningLayer(CPhysicalLayer* layer) : previous_(tRunningLayer) { tRunningLayer = layer; }
    ~RunningLayer() { tRunningLayer = previous_; }
    RunningLayer(const RunningLayer&) = delete;
    RunningLayer& operator=(const RunningLayer&) = delete;

private:
    CPhysicalLayer* previous_;
};

// Recovery, give-up and inactivity checks are off unless their flags are set; the defaults are 30
// s, 3 tries and 10 s.
ReconnectSettings ReadReconnectSettings(const CConfigData& store)
{
    ReconnectSettings settings;
    settings.recoverEnable = store.GetFlag("IO.RecoverEnable", 0) != 0;
    settings.recoverPeriodSec = store.GetNumber("IO.RecoverPeriodSec", 30);
    settings.giveUpEnable = store.GetFlag("IO.GiveUpEnable", 0) != 0;
    settings.giveUpTries = store.GetNumber("IO.GiveUpTries", 3);
    settings.inactivityEnable = store.GetFlag("IO.InactivityEnable", 0) != 0;
    settings.inactivityPeriodSec = store.GetNumber("IO.InactivityPeriodSec", 10);
    return settings;
}

} // namespace

// The owner gets a reference, which the destructor releases. A ConnectionMode of 0 (the default)
// is automatic; any other value makes the thread wait for AcceptIncoming rather than connect
// itself.
CPhysicalLayer::CPhysicalLayer(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store)
    : CIOApi(globals), owner_(owner), policy_(ReadReconnectSettings(store)), initialized_(false, false),
      stop_(false, false), firstConnectEnded_(true, false), requests_(globals)
{
    if (owner_ != nullptr)
        owner_->AddRef();
    timeout_ = store.GetNumber("IO.TimeoutMs", 1000);
    automaticMode_ = store.GetNumber("IO.ConnectionMode", 0) == 0;
}

CPhysicalLayer::~CPhysicalLayer()
{
    // The last Release calls Stop before deleting the layer, and Stop releases the job and sets
    // job_ to null.
    if (job_ != nullptr)
        job_->Release();
    if (owner_ != nullptr)
        owner_->Release();
}

int32_t CPhysicalLayer::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    // Only IIOInterface and IUnknown are answered, and each success adds a reference for the
    // caller.
    if (iid == IID_IIOInterface || iid == IID_IUnknown) {
        *out = static_cast<IIOInterface*>(this);
        AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

uint32_t CPhysicalLayer::AddRef() { return ++refs_; }

uint32_t CPhysicalLayer::Release()
{
    uint32_t left = --refs_;
    if (left == 0) {
        // The thread is stopped and waited for before the delete, so it never runs on a freed
        // layer.
        Stop();
        delete this;
    }
    return left;
}

void CPhysicalLayer::SetState(uint32_t state)
{
    state_ = state;
    // Each state change counts as activity and restarts the inactivity clock.
    lastActivity_ = platform::TickCount32();
    if (state != kStateDisconnected)
        starting_ = false;
    // A connected channel is ready once its connection is announced (the thread ends the
    // start then); an offline one will not connect in this start.
    if (state == kStateOffline)
        firstConnectEnded_.Set();
}

// The start is over whether or not the connection came up, so callers blocked in WaitFirstConnect
// are released.
void CPhysicalLayer::EndStarting()
{
    starting_ = false;
    firstConnectEnded_.Set();
}

bool CPhysicalLayer::WaitFirstConnect(uint32_t timeoutMs)
{
    // This returns true at once when no start is in progress; otherwise it returns true only if
    // the first attempt ends within timeoutMs.
    return !starting_ || firstConnectEnded_.Wait(timeoutMs);
}

void CPhysicalLayer::Post(ConnectionEvent event, ...)
{
    const ConnectionEventText& entry = ConnectionEventEntry(event);
    va_list args, logArgs;
    va_start(args, event);
    // vsnprintf consumes a va_list, so the log line gets its own copy of the same arguments. Both
    // strings are cut at 511 characters, and the host text is passed through "%s" so that a %
    // inside it is not read again as a format.
    va_copy(logArgs, args);
    char text[512];
    std::vsnprintf(text, sizeof text, entry.text, args);
    if (owner_ != nullptr)
        owner_->ReportEvent(entry.type, zevent::kSourceLibrary, static_cast<int32_t>(event), "%s", text);
    if (entry.log != nullptr) {
        std::vsnprintf(text, sizeof text, entry.log, logArgs);
        Log(zlog::ZOLAN, "%s", text);
    }
    va_end(logArgs);
    va_end(args);
}

int CPhysicalLayer::Start()
{
    // A second Start returns 1 without making another thread.
    if (running_)
        return 1;
    if (!initialized_.IsValid() || !stop_.IsValid() || !firstConnectEnded_.IsValid() || !requests_.IsValid())
        return running_ ? 1 : 0;
    IIOThreadPool* pool = nullptr;
    int32_t status = Globals() != nullptr ? Globals()->GetThreadPool(&pool) : ZE_UNEXPECTED;
    if (Z_SUCCEEDED(status)) {
        status = pool->SubmitJob("PhysicalLayerThread", &CPhysicalLayer::ThreadProc, reinterpret_cast<uintptr_t>(this),
                                 1, &job_);
        pool->Release();
    }
    if (Z_FAILED(status)) {
        Log(zlog::ZOLAN, "Failed to create physical layer thread! (errorCode=%08Xh)", static_cast<uint32_t>(status));
        return 0;
    }
    // This waits with no limit for the thread to set initialized_, which it does on both the
    // success and the failure path. running_ therefore shows Initialize's result when it is read
    // below.
    job_->Start();
    initialized_.Wait(platform::kInfinite);
    return running_ ? 1 : 0;
}

// The job argument is the layer pointer that Start passed to SubmitJob.
uint32_t CPhysicalLayer::ThreadProc(uintptr_t self)
{
    reinterpret_cast<CPhysicalLayer*>(self)->ThreadBody();
    return 0;
}

void CPhysicalLayer::ThreadBody()
{
    // The id lets Execute recognise a call made on this thread, such as one from an owner
    // callback. The guard below clears it on every way out of ThreadBody.
    connectionThread_ = platform::CurrentThreadId();
    struct ClearThread {
        std::atomic<uint32_t>& id;
        ~ClearThread() { id = 0; }
    } clearThread{connectionThread_};
    std::unique_lock<std::recursive_mutex> channel(channelLock_);
    // starting_ is set before the state change, because SetState clears it only for states other
    // than disconnected.
    firstConnectEnded_.Reset();
    starting_ = true;
    SetState(kStateDisconnected);
    if (timeout_ == 0)
        timeout_ = 1000;
    Post(ConnectionEvent::kInitializing);
    if (!Initialize()) {
        Post(ConnectionEvent::kInitializationFailed);
        // Going offline sets firstConnectEnded_, and initialized_ releases Start, which then sees
        // running_ false and returns 0.
        SetState(kStateOffline);
        initialized_.Set();
        return;
    }
    Post(ConnectionEvent::kInitialized);
    // running_ is set before initialized_ so that Start reads 1, and requests are accepted only
    // after that.
    running_ = true;
    initialized_.Set();
    requests_.Enable();

    policy_.Reset();
    connected_ = false;

    // Manual and passive layers make no connection attempt here; they connect only through
    // AcceptIncoming in the loop.
    if (automaticMode_ && IsPassive() == 0)
        TryConnect(ConnectPath::kInitial);
    EndStarting();

    while (running_) {
        // While attention_ is set, RunInCaller hands requests over to this thread; each pass
        // starts with it cleared.
        attention_ = false;
        uint32_t waitMs = kLoopWaitMs;
        if (connected_) {
            // The checks run in order: a lost connection, then inactivity, then the owner refusing
            // unsolicited input. Any of these skips the unsolicited read, and the pass sleeps the
            // full second.
            if (IsConnectionLost()) {
                // This returns false only after Abort, which returns once running_ is false, so
                // the loop ends.
                if (!ConnectionLost())
                    break;
            } else if (CheckInactivity()) {
            } else if (owner_ != nullptr && Z_FAILED(owner_->CanReceiveUnsolicited())) {
            } else {
                waitMs = UnsolicitedReceive() ? 0 : kUnsolicitedIdleWaitMs;
            }
        } else {
            // Outside automatic mode, or on a passive layer, a disconnected channel only waits for
            // AcceptIncoming.
            if (AcceptIncoming()) {
                ConnectedAutomatically();
            } else if (automaticMode_ && IsPassive() == 0) {
                const ReconnectDecision decision = policy_.WhileDown(platform::TickCount32());
                if (decision.action == ReconnectAction::kGiveUp) {
                    Abort();
                    break;
                }
                // A kWait decision just sleeps this pass; only an abort on the retry path ends the
                // loop.
                if (decision.action == ReconnectAction::kConnectNow &&
                    TryConnect(ConnectPath::kRetry) == ConnectOutcome::kAborted)
                    break;
            }
        }
        if (!running_)
            break;
        Poll();
        int fired;
        bool slept = false;
        if (!requests_.BeginSleep()) {
            // A caller handed a request over while this pass kept the channel busy.
            requests_.EndSleep();
            // 1 marks the request event, which is second in waitSet, so the code below takes the
            // request without sleeping.
            fired = 1;
        } else {
            slept = true;
            platform::Event* waitSet[2] = {&stop_, &requests_.RequestEvent()};
            const int extra = GetExtraWaitHandle();
            // While it sleeps, callers run their requests on the idle channel themselves.
            channel.unlock();
            fired = platform::WaitForAny(waitSet, 2, extra, waitMs);
            channel.lock();
            requests_.EndSleep();
        }
        // Callers may have used the channel while this thread slept: it is checked again
        // (the pass does not sleep while a request is posted) before a request is taken.
        if (fired == 1 && slept)
            continue;
        // Requests posted while the channel is down are cancelled, so their callers fail rather
        // than wait.
        if (fired == 1) {
            if (connected_) {
                PhysicalRequest* request = requests_.TakePending();
                if (request != nullptr)
                    requests_.CompletePending(request, RunRequest(request));
            } else {
                requests_.CancelPending();
            }
        }
    }

    // The owner learns of the disconnect only after Disconnect has returned.
    if (connected_) {
        connected_ = false;
        SetState(kStateDisconnected);
        Post(ConnectionEvent::kDisconnecting);
        Disconnect();
        if (owner_ != nullptr)
            owner_->OnChannelDisconnected();
    }
    Post(ConnectionEvent::kTerminating);
    Terminate();
    // The counters are copied to plain uint32_t values for the variadic Post, whose %u formats
    // read them in this order.
    uint32_t sent = bytesSent_, received = bytesReceived_;
    Post(ConnectionEvent::kTerminated, sent, received);
    SetState(kStateOffline);
    // The handler is disabled last, so requests submitted after this fail.
    requests_.Disable();
}

namespace {

// The events of a connection attempt on each path: before it, on success, on failure. Those
// of the periodic retry carry the retry number.
struct ConnectPathEvents {
    ConnectionEvent attempt;
    ConnectionEvent connected;
    ConnectionEvent failed;
};

constexpr ConnectPathEvents kInitialEvents = {ConnectionEvent::kConnecting, ConnectionEvent::kConnected,
                                              ConnectionEvent::kConnectFailed};
constexpr ConnectPathEvents kAfterLossEvents = {ConnectionEvent::kReconnecting, ConnectionEvent::kReconnected,
                                                ConnectionEvent::kReconnectFailed};
constexpr ConnectPathEvents kRetryEvents = {ConnectionEvent::kRetrying, ConnectionEvent::kRetrySucceeded,
                                            ConnectionEvent::kRetryFailed};

} // namespace

CPhysicalLayer::ConnectOutcome CPhysicalLayer::TryConnect(ConnectPath path)
{
    // The path picks the three events; the retry number is read before OnAttempt and passed to
    // each of them, and texts with no %u ignore it.
    const ConnectPathEvents& events = path == ConnectPath::kInitial     ? kInitialEvents
                                      : path == ConnectPath::kAfterLoss ? kAfterLossEvents
                                                                        : kRetryEvents;
    const uint32_t retry = policy_.RetryCount();
    Post(events.attempt, retry);
    connected_ = Connect();
    // The attempt time is recorded after Connect returns, so the retry period counts from the end
    // of the attempt.
    policy_.OnAttempt(platform::TickCount32());
    if (connected_) {
        SetState(kStateConnected);
        Post(events.connected, retry);
        policy_.ResetRetries();
        if (owner_ != nullptr)
            owner_->OnChannelConnected();
        return ConnectOutcome::kConnected;
    }
    Post(events.failed, retry);
    // A true result means the give-up limit is reached; Abort then idles until Stop, and kAborted
    // ends the thread's loop.
    if (!policy_.OnFailedAttempt())
        return ConnectOutcome::kFailed;
    Abort();
    return ConnectOutcome::kAborted;
}

bool CPhysicalLayer::ConnectionLost()
{
    SetState(kStateDisconnected);
    connected_ = false;
    // A fresh loss starts the retry count again from zero.
    policy_.ResetRetries();
    Post(ConnectionEvent::kConnectionLost);
    Disconnect();
    if (owner_ != nullptr)
        owner_->OnChannelDisconnected();
    // Manual and passive layers leave reconnecting to the loop and AcceptIncoming.
    if (!automaticMode_ || IsPassive() != 0)
        return true;
    switch (policy_.WhileDown(platform::TickCount32()).action) {
    case ReconnectAction::kGiveUp:
        Abort();
        return false;
    case ReconnectAction::kWait:
        OnReconnectPostponed();
        Log(zlog::ZOLAN, "RECONNECT POSTPONED!");
        return true;
    default:
        // The remaining decision reconnects at once; only an aborted attempt makes the thread
        // stop.
        return TryConnect(ConnectPath::kAfterLoss) != ConnectOutcome::kAborted;
    }
}

void CPhysicalLayer::ConnectedAutomatically()
{
    SetState(kStateConnected);
    Post(ConnectionEvent::kConnectedAutomatically);
    connected_ = true;
    policy_.ResetRetries();
    if (owner_ != nullptr)
        owner_->OnChannelConnected();
}

bool CPhysicalLayer::CheckInactivity()
{
    // lastActivity_ moves with state changes and received bytes only; sent bytes do not count as
    // activity.
    const ReconnectDecision decision = policy_.WhileConnected(lastActivity_, platform::TickCount32());
    if (decision.action != ReconnectAction::kDisconnectInactive)
        return false;
    Log(zlog::ZOLAN, "Closing connection, the channel is inactive for '%u' msec (max=%u)!", decision.silentMs,
        policy_.InactivityLimitMs());
    connected_ = false;
    SetState(kStateDisconnected);
    Post(ConnectionEvent::kInactive, policy_.Settings().inactivityPeriodSec);
    Disconnect();
    if (owner_ != nullptr)
        owner_->OnChannelDisconnected();
    // true makes the pass skip the unsolicited read and sleep.
    return true;
}

void CPhysicalLayer::Abort()
{
    // Pending requests are cancelled first, so their callers fail rather than wait on a channel
    // that is going down.
    requests_.CancelPending();
    SetState(kStateDisconnected);
    Post(ConnectionEvent::kDisconnecting);
    Log(zlog::ZOLAN, "ABORTING... (maximum number of reconnections was exceeded)");
    Disconnect();
    Post(ConnectionEvent::kAborted);
    SetState(kStateOffline);
    // Idle until Stop; the stop event cuts the sleep short. A request posted by a caller
    // that found the channel still up is refused within a pass.
    while (running_) {
        stop_.Wait(kLoopWaitMs);
        requests_.CancelPending();
    }
}

bool CPhysicalLayer::UnsolicitedReceive()
{
    // false means nothing was pending and the thread should sleep. After any read this returns
    // true, even a failed one, so the next pass runs at once.
    if (!HasPendingInput())
        return false;
    const uint64_t start = platform::TickCount64();
    while (running_) {
        DataBuffer received, sent;
        // Unsolicited frames answer no request, so the sent frame is left empty.
        int32_t r = owner_->ReceiveFrame(&received, &sent);
        if (Z_FAILED(r))
            break;
        owner_->OnFrameReceived(&received);
        owner_->OnUnsolicitedFrame(&received);
        // Reading stops when input runs out, when a caller has a request waiting, or after 1000
        // ms; for example, frames that keep arriving for 1.2 s are read for about 1 s.
        if (!HasPendingInput() || requests_.HasPending() || platform::TickCount64() - start >= kUnsolicitedBudgetMs)
            break;
    }
    return true;
}

CPhysicalLayer* CPhysicalLayer::RunningOnThisThread() { return tRunningLayer; }

int32_t CPhysicalLayer::RunRequest(PhysicalRequest* request)
{
    // The layer stays marked for RunningOnThisThread while the request and the owner callbacks it
    // triggers run.
    RunningLayer running(this);
    // A send-only request returns after the send, and a receive-only request receives against an
    // empty sent frame. A request with neither frame fails without counting anything.
    if (request->sendFrame != nullptr) {
        if (!Send(request->sendFrame)) {
            request->statistics.failures += 1;
            return ZE_FAIL;
        }
        request->statistics.framesSent += 1;
        if (request->receiveFrame == nullptr)
            return ZS_OK;
    } else if (request->receiveFrame == nullptr) {
        return ZE_FAIL;
    }
    DataBuffer empty;
    int32_t r = owner_ != nullptr ? owner_->ReceiveFrame(request->receiveFrame,
                                                         request->sendFrame != nullptr ? request->sendFrame : &empty)
                                  : ZE_FAIL;
    if (Z_SUCCEEDED(r)) {
        owner_->OnFrameReceived(request->receiveFrame);
        return ZS_OK;
    }
    // Each failed receive counts once, either as a timeout or as an error.
    if (r == ZE_TIMEOUT)
        request->statistics.receiveTimeouts += 1;
    else
        request->statistics.receiveErrors += 1;
    return ZE_FAIL;
}

int32_t CPhysicalLayer::Execute(DataBuffer* sendFrame, DataBuffer* receiveFrame, ChannelStatistics* statistics)
{
    ChannelStatistics none;
    ChannelStatistics& out = statistics != nullptr ? *statistics : none;
    // The statistics are zeroed first; without a caller's struct they go to a local copy and are
    // lost.
    out = ChannelStatistics{};
    // A layer that is not connected fails at once with one failure counted and never touches the
    // channel.
    if (!running_ || state_ != kStateConnected) {
        out.failures = 1;
        return ZE_FAIL;
    }
    PhysicalRequest request;
    request.sendFrame = sendFrame;
    request.receiveFrame = receiveFrame;
    request.result = ZE_FAIL;
    int32_t result;
    if (connectionThread_ == platform::CurrentThreadId()) {
        // The connection thread (a host callback, say) owns the channel already.
        result = RunRequest(&request);
    } else {
        // Callers take their turns in the order they came and run their requests on the idle
        // channel themselves. One that had to wait for its turn (behind another request, which
        // may have left the channel broken) or finds the connection thread at work on the
        // channel hands its request over: the connection thread looks at the channel before
        // it runs it. Once the layer stops, the handler is disabled and the request fails.
        const bool waited = !requests_.Turns().Acquire();
        // Acquire already took the turn, and the guard only gives it back. It does so after Submit
        // returns, so the next caller waits until this request has finished.
        std::lock_guard<TicketLock> turn(requests_.Turns(), std::adopt_lock);
        if (waited || !RunInCaller(&request, &result))
            result = requests_.Submit(&request);
    }
    out = request.statistics;
    return result;
}

bool CPhysicalLayer::RunInCaller(PhysicalRequest* request, int32_t* result)
{
    // try_to_lock keeps the caller from blocking while the thread holds the channel; a busy lock
    // means the request is handed over.
    std::unique_lock<std::recursive_mutex> channel(channelLock_, std::try_to_lock);
    if (!channel.owns_lock())
        return false;
    if (!running_ || !connected_ || attention_)
        return false;
    *result = RunRequest(request);
    request->result = *result;
    // A failure may be the loss of the channel: the connection thread looks at it now.
    if (Z_FAILED(*result))
        WakeConnectionThread();
    return true;
}

// job_ is null when the layer never started or is already stopped.
int32_t CPhysicalLayer::Stop()
{
    // A second caller waits for the first one's stop to end, so that the layer is stopped
    // whenever Stop returns.
    std::lock_guard<std::mutex> guard(stopLock_);
    if (job_ == nullptr)
        return ZS_OK;
    Log(zlog::ZOLAN, "Stopping physical layer thread...");
    // running_ is cleared before the stop event fires, so the woken thread leaves its loop.
    // CancelBlocking then interrupts I/O that could hold it up.
    running_ = false;
    stop_.Set();
    CancelBlocking();
    Log(zlog::ZOLAN, "Waiting for termination of physical layer thread...");
    job_->WaitDone(platform::kInfinite);
    Log(zlog::ZOLAN, "Physical layer thread stopped!");
    // This must run while job_ is still held, since it passes the job to the pool.
    EndConnectionThread();
    job_->Release();
    job_ = nullptr;
    return ZS_OK;
}

void CPhysicalLayer::EndConnectionThread()
{
    // A stopped channel gives its thread (and the thread's stack) back at once rather than
    // leaving it idle in the pool; a new start makes a new one.
    IIOThreadPool* pool = nullptr;
    if (Globals() == nullptr || Z_FAILED(Globals()->GetThreadPool(&pool)))
        return;
    void* release = nullptr;
    // A pool without IIOThreadRelease keeps the thread.
    if (Z_SUCCEEDED(pool->QueryInterface(IID_IIOThreadRelease, &release)) && release != nullptr) {
        static_cast<IIOThreadRelease*>(release)->EndJobThread(job_);
        static_cast<IIOThreadRelease*>(release)->Release();
    }
    pool->Release();
}

int32_t CPhysicalLayer::ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs)
{
    // deadlineMs is an absolute TickCount64 time that is checked once before the read; the read
    // itself is not bounded by it. For example, with a deadline of 5000 and a current tick of
    // 5000, the call returns a timeout without reading.
    if (platform::TickCount64() >= deadlineMs)
        return ZE_TIMEOUT;
    return Read(buffer, count);
}

int32_t CPhysicalLayer::ReadTag(uint16_t n3, uint16_t n4, IORequest*, HVALUE value)
{
    // Only tag (0, 2) is readable, and it gives the current state as an integer.
    if (n3 == 0 && n4 == 2) {
        hvSetI32(value, static_cast<int32_t>(state_.load()));
        return ZS_OK;
    }
    return ZE_FAIL;
}

// Writes are always refused.
int32_t CPhysicalLayer::WriteTag(uint16_t, uint16_t, IORequest*, HVALUE) { return ZE_FAIL; }

int32_t CPhysicalLayer::GetStatus(uint32_t* state)
{
    if (state == nullptr)
        return ZE_POINTER;
    *state = state_;
    // The state is filled in even while the first start runs; ZS_FIRST_CONNECT tells the caller
    // the first connection attempt has not ended.
    return starting_ ? ZS_FIRST_CONNECT : ZS_OK;
}

int32_t CPhysicalLayer::ForceDisconnect() { return ZE_NOTIMPL; }

void CPhysicalLayer::CancelBlocking() {}

// The default layer is not passive, so automatic mode connects by itself.
int32_t CPhysicalLayer::IsPassive() { return 0; }

int32_t CPhysicalLayer::OnReconnectPostponed() { return 0; }

// -1 adds no extra handle to the thread's wait.
int CPhysicalLayer::GetExtraWaitHandle() { return -1; }

void CPhysicalLayer::OnBytesSent(uint32_t n) { bytesSent_ += n; }

void CPhysicalLayer::OnBytesReceived(uint32_t n)
{
    bytesReceived_ += n;
    // Only received bytes refresh the inactivity clock.
    lastActivity_ = platform::TickCount32();
}

void CPhysicalLayer::OnDataReceived(const uint8_t*, uint32_t) {}
