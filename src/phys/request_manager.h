// Hands requests from other threads to the connection thread, one at a time: the caller
// posts its request and waits until the connection thread has run it or cancelled it.
#pragma once

#include <mutex>

#include "driver/io_api.h"
#include "phys/channel_statistics.h"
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

    platform::Event& RequestEvent() { return requestEvent_; }
    // Held by the connection thread when it runs a request of its own directly.
    std::recursive_mutex& SubmitLock() { return submitLock_; }

private:
    std::recursive_mutex submitLock_;
    std::recursive_mutex stateLock_;
    platform::Event requestEvent_;
    platform::Event doneEvent_;
    bool enabled_ = false;
    PhysicalRequest* pending_ = nullptr;
};
