// The reconnect, give-up and inactivity rules, stepped by the tick they are asked at.
#include <gtest/gtest.h>

#include "phys/reconnect_policy.h"

namespace {

// Builds settings with recovery switched on and the given period in seconds. Every other field is
// left as a default-constructed ReconnectSettings has it, so give-up and inactivity stay at their
// defaults.
ReconnectSettings Recovering(uint32_t periodSec)
{
    ReconnectSettings settings;
    settings.recoverEnable = true;
    settings.recoverPeriodSec = periodSec;
    return settings;
}

} // namespace

TEST(ReconnectPolicyTest, AnAttemptHoldsTheNextOneBackForTheRecoverPeriod)
{
    // The last attempt at several ticks, among them just below the wrap of the counter.
    for (uint32_t attempt : {0u, 5000u, 0xFFFFFFFFu - 500u, 0xFFFFFFFFu}) {
        // The last case is the counter's top value, so every "attempt + n" below wraps past zero.
        // The waits still come out right only if the elapsed time is taken by unsigned subtraction
        // from the attempt tick.
        SCOPED_TRACE(attempt);
        ReconnectPolicy policy(Recovering(2));
        EXPECT_EQ(policy.WhileDown(attempt).action, ReconnectAction::kConnectNow); // nothing tried yet
        policy.OnAttempt(attempt);
        // Asked at the attempt's own tick, the whole period is left: 2 s gives waitMs 2000.
        ReconnectDecision d = policy.WhileDown(attempt);
        EXPECT_EQ(d.action, ReconnectAction::kWait);
        EXPECT_EQ(d.waitMs, 2000u);
        // One millisecond short of the period leaves exactly 1 ms to wait. At 2000 ms the hold
        // ends.
        d = policy.WhileDown(attempt + 1999u);
        EXPECT_EQ(d.action, ReconnectAction::kWait);
        EXPECT_EQ(d.waitMs, 1u);
        EXPECT_EQ(policy.WhileDown(attempt + 2000u).action, ReconnectAction::kConnectNow);
        // Long after the period there is still no new wait, since no new attempt was recorded.
        EXPECT_EQ(policy.WhileDown(attempt + 3600u * 1000u).action, ReconnectAction::kConnectNow);
        // A forgotten attempt holds nothing back; Reset forgets it too.
        policy.ForgetLastAttempt();
        EXPECT_EQ(policy.WhileDown(attempt + 1u).action, ReconnectAction::kConnectNow);
        policy.OnAttempt(attempt);
        policy.Reset();
        EXPECT_EQ(policy.WhileDown(attempt + 1u).action, ReconnectAction::kConnectNow);
    }
}

TEST(ReconnectPolicyTest, WithoutRecoveryTheThreadGivesUpAndAPeriodOfZeroNeverWaits)
{
    // Default settings have recovery off. The policy gives up at once, a failed attempt ends the
    // thread immediately, and nothing is counted.
    ReconnectPolicy off(ReconnectSettings{});
    EXPECT_EQ(off.WhileDown(0).action, ReconnectAction::kGiveUp);
    EXPECT_TRUE(off.OnFailedAttempt());
    EXPECT_EQ(off.RetryCount(), 0u);

    ReconnectPolicy immediate(Recovering(0));
    immediate.OnAttempt(100);
    // With a period of zero, even the attempt's own tick allows the next connection.
    EXPECT_EQ(immediate.WhileDown(100).action, ReconnectAction::kConnectNow);
}

TEST(ReconnectPolicyTest, FailedAttemptsCountUpToTheGiveUpLimit)
{
    struct Case {
        bool giveUpEnable;
        uint32_t tries;
        // How many failures it takes until OnFailedAttempt returns true.
        int failuresUntilGiveUp; // 0: never within 100
    };
    // A limit of 0 tries behaves like 1: the first failure gives up. With give-up disabled, the
    // loop reaches its bound of 100 without giving up.
    const Case cases[] = {{true, 3, 3}, {true, 1, 1}, {true, 0, 1}, {false, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.giveUpEnable << "/" << c.tries);
        ReconnectSettings settings = Recovering(0);
        settings.giveUpEnable = c.giveUpEnable;
        settings.giveUpTries = c.tries;
        ReconnectPolicy policy(settings);
        int failures = 0;
        bool gaveUp = false;
        while (!gaveUp && failures < 100) {
            gaveUp = policy.OnFailedAttempt();
            ++failures;
            // Every failure is counted, including the one that gives up.
            EXPECT_EQ(policy.RetryCount(), static_cast<uint32_t>(failures));
        }
        // A run that never gave up is mapped to 0 to match the table.
        EXPECT_EQ(gaveUp ? failures : 0, c.failuresUntilGiveUp);
    }
    // A connection or a loss starts the count again.
    ReconnectSettings settings = Recovering(0);
    settings.giveUpEnable = true;
    settings.giveUpTries = 2;
    ReconnectPolicy policy(settings);
    EXPECT_FALSE(policy.OnFailedAttempt());
    policy.ResetRetries();
    EXPECT_EQ(policy.RetryCount(), 0u);
    // After ResetRetries the limit of 2 starts over, so the first failure passes and the second
    // gives up.
    EXPECT_FALSE(policy.OnFailedAttempt());
    EXPECT_TRUE(policy.OnFailedAttempt());
}

TEST(ReconnectPolicyTest, ASilentChannelIsDroppedAfterTheInactivityPeriodUnlessItIsZero)
{
    ReconnectSettings settings;
    settings.inactivityEnable = true;
    settings.inactivityPeriodSec = 1;
    ReconnectPolicy policy(settings);
    // The period in seconds becomes a limit in milliseconds: 1 s gives 1000.
    EXPECT_EQ(policy.InactivityLimitMs(), 1000u);
    // The second activity tick lies near the wrap, so "activity + 1001" becomes 700. The silence
    // must come out as 1001 anyway.
    for (uint32_t activity : {0u, 0xFFFFFFFFu - 300u}) {
        SCOPED_TRACE(activity);
        // Silence exactly equal to the limit is still tolerated. Only more than the limit drops
        // the channel, and silentMs reports how long it was.
        EXPECT_EQ(policy.WhileConnected(activity, activity + 1000u).action, ReconnectAction::kStayConnected);
        const ReconnectDecision d = policy.WhileConnected(activity, activity + 1001u);
        EXPECT_EQ(d.action, ReconnectAction::kDisconnectInactive);
        EXPECT_EQ(d.silentMs, 1001u);
    }
    // A period of 0, or the rule off, never drops the channel, however long it is silent.
    settings.inactivityPeriodSec = 0;
    EXPECT_EQ(ReconnectPolicy(settings).WhileConnected(0, 3600u * 1000u).action, ReconnectAction::kStayConnected);
    settings.inactivityPeriodSec = 1;
    settings.inactivityEnable = false;
    EXPECT_EQ(ReconnectPolicy(settings).WhileConnected(0, 3600u * 1000u).action, ReconnectAction::kStayConnected);
}
