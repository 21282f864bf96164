// Hands requests from other threads to the connection thread, one at a time: the caller
// posts its request and waits until the connection thread has run it or cancelled it. Callers
// take their turns at the channel in the order they arrive.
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
    // A hand-off between two sleeping threads on different processors costs tens of
    // microseconds; a request on a fast channel takes about as long. So the caller spins this
    // long for the end of its request before it sleeps, and the connection thread as long for
    // the next request after it finished one (only where more than one processor is usable).
    static constexpr uint64_t kDoneSpinNs = 100000;
    static constexpr uint64_t kNextRequestSpinNs = 50000;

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

    // Connection thread: spins a short while for a request to be posted (true when one is).
    bool SpinForRequest();
    // Connection thread, around its wait: while it sleeps, posting a request sets the request
    // event; otherwise the spinning thread sees the request without it. BeginSleep is false
    // when a request was posted in the meantime (the thread must not sleep then).
    bool BeginSleep();
    void EndSleep();

    platform::Event& RequestEvent() { return requestEvent_; }
    // Held by a caller from before it posts (or runs) its request until it has the result, so
    // that waiting callers are served in the order they came, none overtaken again and again.
    // The connection thread never takes it: it serves the holder.
    TicketLock& Turns() { return turns_; }
    // Held by the connection thread when it runs a request of its own directly.
    std::recursive_mutex& SubmitLock() { return submitLock_; }

private:
    enum DoneState : int { kPosted, kDone, kCallerSleeping };

    void WaitDone();
    // Under the state lock: the pending request has ended; wakes its caller if it sleeps.
    void SignalDone();

    TicketLock turns_;
    std::recursive_mutex submitLock_;
    std::recursive_mutex stateLock_;
    platform::Event requestEvent_;
    platform::Event doneEvent_;
    bool enabled_ = false;
    PhysicalRequest* pending_ = nullptr;
    // Mirrors pending_ != nullptr for the spinning connection thread.
    std::atomic<bool> posted_{false};
    std::atomic<bool> threadSleeping_{true};
    std::atomic<int> doneState_{kDone};
};
