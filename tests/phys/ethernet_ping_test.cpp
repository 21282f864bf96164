// The pinger: its arguments, the requests it sends and every line it logs, against a scripted
// ICMP echo, and once against the loopback address of the system.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <deque>

#include "phys/ping.h"
#include "platform/event.h"
#include "support/log_capture.h"
#include "zolan/status.h"

using namespace testing_support;

namespace {

// An ICMP echo whose host answers as the script says, one result per request.
class ScriptedEcho : public platform::IcmpEcho {
public:
    // Returned by Open; in the cases a nonzero value makes Ping fail after one Open, with no name
    // lookup and no echo.
    int openError = 0;
    int resolveError = 0;
    // Written to out by Resolve even when resolveError is nonzero, so each line that names the
    // host shows this address.
    uint32_t address = htonl(0x0A000102); // 10.0.1.2
    // Consumed from the front, one per Echo; once empty, every further Echo answers NoReply, so an
    // empty script plays a silent host.
    std::deque<platform::EchoResult> results;
    // Both counters belong to the test: the echo is moved into the pinger, so the test reads the
    // counts through these pointers afterwards.
    int* opened;
    int* echoes;

    ScriptedEcho(int* openCalls, int* echoCalls) : opened(openCalls), echoes(echoCalls) {}
    int Open() override
    {
        ++*opened;
        return openError;
    }
    void Close() override {}
    int Resolve(const std::string&, uint32_t& out) override
    {
        out = address;
        return resolveError;
    }
    platform::EchoResult Echo(uint32_t, uint32_t, platform::Event*, int&) override
    {
        // Counted before the script is checked, so requests past the end of the script are counted
        // too.
        ++*echoes;
        if (results.empty())
            return platform::EchoResult::NoReply;
        platform::EchoResult r = results.front();
        results.pop_front();
        return r;
    }
};

// One scripted run: the arguments to Ping, what Open and Resolve return, the echo results in
// order, and the status, echo count and log lines that must follow.
struct Case {
    const char* name;
    std::string host;
    uint32_t timeoutMs;
    uint32_t tries;
    int openError;
    int resolveError;
    std::vector<platform::EchoResult> results;
    int32_t expected;
    int echoes;
    std::vector<std::string> lines; // the pinger's lines, in order ("#" stands for the milliseconds)
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using platform::EchoResult;

// Worked counts: tries 2 against a silent host gives 3 echoes and 3 FAILED lines; tries 5 with
// Cancelled first stops after 1 echo; argument errors expect 0 echoes.
const Case kCases[] = {
    {"SilentHostIsAskedTriesPlusOneTimes",
     "device",
     100,
     2,
     0,
     0,
     {},
     ZE_FAIL,
     3,
     {"PING 'device' (IP 10.0.1.2) FAILED (#)", "PING 'device' (IP 10.0.1.2) FAILED (#)",
      "PING 'device' (IP 10.0.1.2) FAILED (#)"}},
    {"NoTriesStillSendsOne", "device", 100, 0, 0, 0, {}, ZE_FAIL, 1, {"PING 'device' (IP 10.0.1.2) FAILED (#)"}},
    {"AReplyToTheSecondRequest",
     "device",
     100,
     3,
     0,
     0,
     {EchoResult::NoReply, EchoResult::Reply},
     ZS_OK,
     2,
     {"PING 'device' (IP 10.0.1.2) FAILED (#)", "PING 'device' (IP 10.0.1.2) SUCCEEDED (#)"}},
    {"AFailedSendCountsAsNoReply",
     "device",
     100,
     1,
     0,
     0,
     {EchoResult::Failed, EchoResult::Reply},
     ZS_OK,
     2,
     {"PING 'device' (IP 10.0.1.2) FAILED (#)", "PING 'device' (IP 10.0.1.2) SUCCEEDED (#)"}},
    {"StopEndsTheTries",
     "device",
     100,
     5,
     0,
     0,
     {EchoResult::Cancelled},
     ZE_FAIL,
     1,
     {"PING 'device' (IP 10.0.1.2) FAILED (#)"}},
    {"EmptyHost", "", 100, 1, 0, 0, {}, ZE_INVALIDARG, 0, {"PING: invalid arguments"}},
    {"ZeroTimeOut", "device", 0, 1, 0, 0, {}, ZE_INVALIDARG, 0, {"PING: invalid arguments"}},
    {"NoIcmpForThisProcess", "device", 100, 1, EACCES, 0, {}, ZE_FAIL, 0, {"PING: error, ICMP not available!"}},
    {"NoSocketLeft", "device", 100, 1, EMFILE, 0, {}, ZE_FAIL, 0, {"PING: Error on ICMPCreateFile (24)"}},
    {"NameNotFound",
     "nowhere",
     100,
     1,
     0,
     -2,
     {},
     ZE_FAIL,
     0,
     {"PING: DNS error resolving address 'nowhere' (error = 2)"}},
    {"NameWithoutAddress",
     "nowhere",
     100,
     1,
     0,
     ENOENT,
     {},
     ZE_FAIL,
     0,
     {"PING: DNS error resolving address 'nowhere' (unspecified error)"}},
};

// The message with the milliseconds after "FAILED" or "SUCCEEDED" replaced by "#".
std::string WithoutMilliseconds(const std::string& m)
{
    // Example: "... FAILED (12 msec)" keeps everything up to and including "FAILED (" and appends
    // "#)". A word without " msec)" after it falls through to the next word.
    for (const char* word : {"FAILED (", "SUCCEEDED ("}) {
        size_t at = m.find(word);
        if (at == std::string::npos)
            continue;
        size_t open = at + std::string(word).size();
        size_t close = m.find(" msec)", open);
        if (close != std::string::npos)
            return m.substr(0, open) + "#)";
    }
    // Messages with neither word, such as the error lines, are compared unchanged.
    return m;
}

class PingTest : public ::testing::TestWithParam<Case> {};

TEST_P(PingTest, RequestsResultAndLines)
{
    const Case& c = GetParam();
    LogCapture log;
    int opened = 0, echoes = 0;
    auto echo = std::make_unique<ScriptedEcho>(&opened, &echoes);
    echo->openError = c.openError;
    echo->resolveError = c.resolveError;
    echo->results.assign(c.results.begin(), c.results.end());
    // The pinger takes ownership of the echo; echo is empty from here on, so the counters are the
    // only view into it.
    CPinger pinger(log.globals(), nullptr, std::move(echo));
    EXPECT_EQ(pinger.Ping(c.host, c.timeoutMs, c.tries), c.expected);
    EXPECT_EQ(echoes, c.echoes);
    // Argument errors are expected before any Open; every other case, even one whose Open fails,
    // expects exactly one Open.
    EXPECT_EQ(opened, c.expected == ZE_INVALIDARG ? 0 : 1);
    std::vector<std::string> lines;
    // Only the SOCKET category is compared, so log lines in other categories cannot break the
    // match.
    for (const std::string& m : log.Messages("SOCKET"))
        lines.push_back(WithoutMilliseconds(m));
    EXPECT_EQ(lines, c.lines);
}

// Each case's name becomes the test name, so a failure points to its case.
INSTANTIATE_TEST_SUITE_P(Cases, PingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The system's echo on the loopback address: answered where this process may send ICMP
// echo, otherwise the line that says it is not available.
TEST(PingSystem, LoopbackAnswersWhereIcmpIsAvailable)
{
    // A throwaway open tells whether this process may send ICMP echo here; the result picks which
    // outcome the test expects.
    platform::IcmpEcho probe;
    const int openError = probe.Open();
    probe.Close();
    LogCapture log;
    CPinger pinger(log.globals());
    // With tries 0 a single request is still sent, so exactly one SUCCEEDED line is expected when
    // ICMP is available.
    const int32_t result = pinger.Ping("127.0.0.1", 1000, 0);
    if (openError == 0) {
        EXPECT_EQ(result, ZS_OK);
        ASSERT_EQ(log.Messages("SOCKET").size(), 1u);
        EXPECT_EQ(WithoutMilliseconds(log.Messages("SOCKET")[0]), "PING '127.0.0.1' (IP 127.0.0.1) SUCCEEDED (#)");
    } else {
        EXPECT_TRUE(platform::IcmpEcho::IsNotPermitted(openError)) << openError;
        EXPECT_EQ(result, ZE_FAIL);
        EXPECT_TRUE(log.Contains("PING: error, ICMP not available!", "SOCKET"));
    }
    // A set cancel event ends the wait at once.
    platform::Event cancel(true, true);
    CPinger cancelled(log.globals(), &cancel);
    // The cancel event is set before Ping runs, so even a loopback that answers is expected to
    // yield ZE_FAIL.
    if (openError == 0) {
        EXPECT_EQ(cancelled.Ping("127.0.0.1", 5000, 3), ZE_FAIL);
    }
}

} // namespace
