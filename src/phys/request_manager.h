// Hands requests from other threads to the connection thread, one at a time, when the channel
// is busy with the thread's own work: the caller posts its request and sleeps until the
// connection thread has run it or cancelled it. Callers take their turns at the channel in
// the order they arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/io_api.h"
#include "phys/channel_statistics.h"
#include "phys/ticket_lock.h"
#include "platform/event.h"

class CRequestManager : public CIOApi {
public:
    explicit CRequestManager(CIOGlobals* globals);

    bool IsValid() const { return requestEvent_.IsValid() && doneEvent_.IsValid(); }

    // Caller's thread: posts the request and waits for its end; E_FAIL when the handler is
    // disabled or another request is pending.
    int32_t Submit(PhysicalRequest* request);

    // Connection thread.
    PhysicalRequest* TakePending();
    void CompletePending(PhysicalRequest* request, int32_t result);
    void CancelPending();
    void Enable();
    void Disable();
    bool HasPending();

    // Connection thread, around its wait: while it sleeps, posting a request sets the request
    // event; while it is awake it finds the request before it sleeps again, without the event.
    // BeginSleep is false when a request was posted in the meantime (the thread must not
    // sleep then).
    bool BeginSleep();
    void EndSleep();

    platform::Event& RequestEvent() { return requestEvent_; }
    // Held by a caller from before it posts (or runs) its request until it has the result, so
    // that waiting callers are served in the order they came, none overtaken again and again.
    // The connection thread never takes it: it serves the holder.
    TicketLock& Turns() { return turns_; }

private:
    enum DoneState : int { kPosted, kDone, kCallerSleeping };

    void WaitDone();
    // Under the state lock: the pending request has ended; wakes its caller if it sleeps.
    void SignalDone();

    TicketLock turns_;
    std::recursive_mutex stateLock_;
    platform::Event requestEvent_;
    platform::Event doneEvent_;
    bool enabled_ = false;
    PhysicalRequest* pending_ = nullptr;
    // Mirrors pending_ != nullptr for the connection thread about to sleep.
    std::atomic<bool> posted_{false};
    std::atomic<bool> threadSleeping_{true};
    std::atomic<int> doneState_{kDone};
};
