#include "phys/request_manager.h"

#include "log/log_categories.h"
#include "zolan/status.h"

CRequestManager::CRequestManager(CIOGlobals* globals)
    : CIOApi(globals), requestEvent_(false, false), doneEvent_(false, false)
{
}

int32_t CRequestManager::Submit(PhysicalRequest* request)
{
    {
        std::lock_guard<std::recursive_mutex> state(stateLock_);
        if (!enabled_ || pending_ != nullptr)
            return ZE_FAIL;
        pending_ = request;
        doneState_ = kPosted;
        posted_ = true;
        // A connection thread that is awake finds the request before it sleeps.
        if (threadSleeping_)
            requestEvent_.Set();
    }
    // The connection thread completes or cancels every request it was handed, and cancels
    // the pending one when it disables the handler, so this wait always ends.
    WaitDone();
    return request->result;
}

void CRequestManager::WaitDone()
{
    int posted = kPosted;
    if (doneState_.compare_exchange_strong(posted, kCallerSleeping))
        doneEvent_.Wait(platform::kInfinite);
}

void CRequestManager::SignalDone()
{
    pending_ = nullptr;
    posted_ = false;
    if (doneState_.exchange(kDone) == kCallerSleeping)
        doneEvent_.Set();
}

bool CRequestManager::BeginSleep()
{
    threadSleeping_ = true;
    // Posted before the flag was seen: the poster did not set the event.
    return !posted_;
}

void CRequestManager::EndSleep() { threadSleeping_ = false; }

PhysicalRequest* CRequestManager::TakePending()
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    if (pending_ == nullptr)
        return nullptr;
    pending_->busy = true;
    pending_->result = ZE_FAIL;
    pending_->statistics = ChannelStatistics{};
    return pending_;
}

void CRequestManager::CompletePending(PhysicalRequest* request, int32_t result)
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    if (request != pending_)
        return;
    pending_->busy = false;
    pending_->result = result;
    SignalDone();
}

void CRequestManager::CancelPending()
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    if (pending_ == nullptr)
        return;
    Log(zlog::ZOLAN, "Pending request canceled!");
    pending_->statistics.failures += 1;
    pending_->busy = false;
    pending_->result = ZE_FAIL;
    SignalDone();
}

void CRequestManager::Enable()
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    enabled_ = true;
    Log(zlog::ZOLAN, "Request handler enabled");
}

void CRequestManager::Disable()
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    enabled_ = false;
    Log(zlog::ZOLAN, "Request handler disabled");
    CancelPending();
}

bool CRequestManager::HasPending()
{
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    return pending_ != nullptr;
}
