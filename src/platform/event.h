// Events a thread can wait on together with a descriptor (a serial port, a socket), so that
// a request, a stop or arriving data wakes the waiting thread at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of waits, numbered as callers expect them: the index of what fired, or these.
constexpr int kWaitTimeout = 258;
constexpr int kWaitFailed = -1;

class Event {
public:
    // An automatic-reset event wakes one wait and is then clear again; a manual-reset event
    // stays set until Reset.
    explicit Event(bool manualReset = false, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    void Set();
    void Reset();
    // Waits at most timeoutMs (kInfinite: no limit). Returns true when the event was set; an
    // automatic-reset event is consumed by it.
    bool Wait(uint32_t timeoutMs);

    int Descriptor() const { return fd_; }
    // Consumes the event if it is set (automatic reset) or tells whether it is set (manual).
    bool TryConsume();

private:
    int fd_ = -1;
    bool manualReset_;
};

// Waits until one of the events is set or the descriptor (when not negative) is readable, at
// most timeoutMs. Returns the index of the first set event (consumed when automatic-reset),
// count when the descriptor is readable, kWaitTimeout, or kWaitFailed.
int WaitForAny(Event* const* events, size_t count, int descriptor, uint32_t timeoutMs);

} // namespace platform
