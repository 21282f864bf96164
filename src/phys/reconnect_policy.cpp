/*
 * Derives the reconnect decisions from the settings, the tick of the last attempt and the retry
 * count. Elapsed times are unsigned 32-bit differences of ticks.
 */
#include "phys/reconnect_policy.h"

bool ReconnectPolicy::WithinRecoverPeriod(uint32_t now, uint32_t* leftMs) const
{
    const uint32_t period = settings_.recoverPeriodSec * 1000u;
    // With a period of 30000, lastAttempt_ 1000 and now 5000, since is 4000 and leftMs becomes
    // 26000.
    const uint32_t since = now - lastAttempt_;
    // Before any attempt there is nothing to wait for, and a period of 0 never holds back.
    if (!attempted_ || since >= period)
        return false;
    *leftMs = period - since;
    return true;
}

ReconnectDecision ReconnectPolicy::WhileDown(uint32_t now) const
{
    if (!settings_.recoverEnable)
        return {ReconnectAction::kGiveUp};
    uint32_t left = 0;
    if (WithinRecoverPeriod(now, &left))
        return {ReconnectAction::kWait, left};
    return {ReconnectAction::kConnectNow};
}

ReconnectDecision ReconnectPolicy::WhileConnected(uint32_t lastActivity, uint32_t now) const
{
    if (!settings_.inactivityEnable || settings_.inactivityPeriodSec == 0)
        return {ReconnectAction::kStayConnected};
    const uint32_t silent = now - lastActivity;
    // The limit itself still counts as active: with 10 s, a silence of exactly 10000 ms stays
    // connected and 10001 ms disconnects.
    if (silent <= InactivityLimitMs())
        return {ReconnectAction::kStayConnected};
    return {ReconnectAction::kDisconnectInactive, 0, silent};
}

bool ReconnectPolicy::OnFailedAttempt()
{
    // With reconnection disabled the first failure gives up, and nothing is counted.
    if (!settings_.recoverEnable)
        return true;
    retryCount_ += 1;
    return settings_.giveUpEnable && retryCount_ >= settings_.giveUpTries;
}
