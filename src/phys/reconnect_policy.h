// When the connection thread connects, waits, gives up or drops a silent channel. The
// policy keeps the retry count and the tick of the last connection attempt; the thread
// tells it what happened and asks it what to do at a given tick (milliseconds on the
// 32-bit monotonic clock, which wraps: every comparison is on differences).
#pragma once

#include <cstdint>

struct ReconnectSettings {
    bool recoverEnable = false;     // reconnect after a failure or a loss at all
    uint32_t recoverPeriodSec = 30; // the least time between two attempts
    bool giveUpEnable = false;      // stop for good after giveUpTries failed attempts
    uint32_t giveUpTries = 3;
    bool inactivityEnable = false;  // drop a channel that stays silent this long (0: never)
    uint32_t inactivityPeriodSec = 10;
};

enum class ReconnectAction {
    kConnectNow,
    kWait,                  // waitMs is the time left until the next attempt is due
    kGiveUp,
    kStayConnected,
    kDisconnectInactive,    // silentMs is how long the channel has been silent
};

struct ReconnectDecision {
    ReconnectAction action;
    uint32_t waitMs = 0;
    uint32_t silentMs = 0;
};

class ReconnectPolicy {
public:
    explicit ReconnectPolicy(const ReconnectSettings& settings) : settings_(settings) {}

    const ReconnectSettings& Settings() const { return settings_; }
    uint32_t RetryCount() const { return retryCount_; }

    // A fresh start: no attempt made, no failure counted.
    void Reset()
    {
        retryCount_ = 0;
        lastAttempt_ = 0;
        attempted_ = false;
    }
    // The channel is down and this side may connect it: connect now, wait for the recover
    // period since the last attempt to pass, or give up when reconnection is disabled.
    ReconnectDecision WhileDown(uint32_t now) const;
    // The channel is up; lastActivity is the tick of its last traffic or state change.
    ReconnectDecision WhileConnected(uint32_t lastActivity, uint32_t now) const;
    // The inactivity limit in milliseconds.
    uint32_t InactivityLimitMs() const { return settings_.inactivityPeriodSec * 1000u; }

    // A connection attempt was made at now.
    void OnAttempt(uint32_t now)
    {
        lastAttempt_ = now;
        attempted_ = true;
    }
    // The channel is up, or was lost: the count of failed attempts starts again.
    void ResetRetries() { retryCount_ = 0; }
    // An attempt failed: counts it; true when the thread gives up (reconnection disabled,
    // or the failed attempts reached the give-up limit).
    bool OnFailedAttempt();
    // The next reconnection is not held back by the last attempt.
    void ForgetLastAttempt() { attempted_ = false; }

private:
    bool WithinRecoverPeriod(uint32_t now, uint32_t* leftMs) const;

    ReconnectSettings settings_;
    uint32_t retryCount_ = 0;
    uint32_t lastAttempt_ = 0;
    bool attempted_ = false;
};
