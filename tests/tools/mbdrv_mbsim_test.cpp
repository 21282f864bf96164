// mbdrv against mbsim, both run as processes as a person runs them: the driver reads and
// writes the simulator's data over RTU and ASCII on a pseudo-terminal and over TCP and UDP,
// and reports each injected fault with the right error before it recovers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

using testing_support::ChildProcess;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempDir;

namespace {

// Slave 1: words, the floats 230.5 and 49.98, coils.
const char* const kMap = "hr:1:0-4=100,200,300,400,500;hr:1:10-13=0x4366,0x8000,0x4247,0xEB85;co:1:0-7=1,0,1,1,0,0,1,0";

enum class Link { RtuPty, AsciiPty, Tcp, Udp };

const char* LinkName(Link link)
{
    switch (link) {
    case Link::RtuPty:
        return "RTU on a pty";
    case Link::AsciiPty:
        return "ASCII on a pty";
    case Link::Tcp:
        return "Modbus TCP";
    case Link::Udp:
        return "Modbus TCP on UDP";
    }
    return "?";
}

class MbdrvWithSimulator : public ::testing::Test {
protected:
    // Starts mbsim serving the map over the link (with extra options such as faults), and
    // writes mbdrv's settings for it.
    void Serve(Link link, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {MBSIM_PATH, "--set", kMap};
        switch (link) {
        case Link::RtuPty:
            args.insert(args.end(), {"--pty", "--framing", "rtu"});
            break;
        case Link::AsciiPty:
            args.insert(args.end(), {"--pty", "--framing", "ascii"});
            break;
        case Link::Tcp:
            args.insert(args.end(), {"--tcp", "0"});
            break;
        case Link::Udp:
            args.insert(args.end(), {"--udp", "0"});
            break;
        }
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(simulator_.Start(args)) << "mbsim did not start: " << simulator_.Said();
        const std::string& said = simulator_.Said();
        const std::string where = said.substr(0, said.find('\n'));
        std::vector<std::pair<std::string, std::string>> settings = {
            {"IO.TimeoutMs", "400"}, {"IO.RecoverEnable", "1"}, {"IO.RecoverPeriodSec", "1"}};
        if (link == Link::RtuPty || link == Link::AsciiPty) {
            ASSERT_EQ(where.rfind("pty ", 0), 0u) << said;
            settings.insert(settings.end(), {{"IO.Type", "Serial"},
                                             {"IO.Serial.Device", where.substr(4)},
                                             {"IO.Serial.Baudrate", "19200"},
                                             {"ModiconModbus.ModbusMode", link == Link::RtuPty ? "0" : "1"}});
        } else {
            const std::string prefix = link == Link::Tcp ? "tcp 127.0.0.1:" : "udp 127.0.0.1:";
            ASSERT_EQ(where.rfind(prefix, 0), 0u) << said;
            settings.insert(settings.end(), {{"IO.Type", "Ethernet"},
                                             {"IO.Ethernet.MainIP", "127.0.0.1"},
                                             {"IO.Ethernet.MainPort", where.substr(prefix.size())},
                                             {"IO.Ethernet.Transport", link == Link::Tcp ? "TCP" : "UDP"},
                                             {"ModiconModbus.ModbusMode", "2"}});
        }
        ProcessResult init = Mbdrv({"config", "init", "--force"});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        for (const auto& [name, value] : settings) {
            ProcessResult set = Mbdrv({"config", "set", name, value});
            ASSERT_EQ(set.exitCode, 0) << name << ": " << set.err;
        }
    }
    ProcessResult Mbdrv(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--settings", dir_.File("mbdrv.settings")});
        return RunProcess(MBDRV_PATH, args);
    }

    TempDir dir_;
    ChildProcess simulator_;
};

TEST_F(MbdrvWithSimulator, ReadsAndWritesOverEveryLink)
{
    for (Link link : {Link::RtuPty, Link::AsciiPty, Link::Tcp, Link::Udp}) {
        SCOPED_TRACE(LinkName(link));
        Serve(link);
        struct Step {
            std::vector<std::string> args;
            const char* out;
        };
        const Step steps[] = {
            {{"read", "1.1.0.1", "--count", "5"}, "1.1.0.1 = [100, 200, 300, 400, 500]\n"},
            {{"read", "1.5.0.11", "--count", "2"}, "1.5.0.11 = [230.5, 49.98]\n"},
            {{"read", "1.6.0.1", "--count", "8"}, "1.6.0.1 = [1, 0, 1, 1, 0, 0, 1, 0]\n"},
            {{"write", "1.1.0.2", "4321"}, "1.1.0.2 written\n"},
            {{"read", "1.1.0.1", "--count", "3"}, "1.1.0.1 = [100, 4321, 300]\n"},
            {{"write", "1.6.0.2", "1"}, "1.6.0.2 written\n"},
            {{"read", "1.6.0.1", "--count", "3"}, "1.6.0.1 = [1, 1, 1]\n"},
            {{"--json", "read", "1.1.0.5"}, "{\"tag\":\"1.1.0.5\",\"status\":\"0x00000000 success\",\"value\":[500],"},
        };
        for (const Step& step : steps) {
            ProcessResult r = Mbdrv(step.args);
            EXPECT_EQ(r.exitCode, 0) << step.args[1] << ": " << r.err;
            EXPECT_EQ(r.out.rfind(step.out, 0), 0u) << r.out;
        }
        simulator_.Stop();
    }
}

TEST_F(MbdrvWithSimulator, FailedRequestsAndUsageErrorsHaveTheirExitCodes)
{
    Serve(Link::Tcp);
    // Nothing is mapped at register 100: the slave answers with exception 2.
    ProcessResult r = Mbdrv({"read", "1.1.0.100"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mbdrv: read 1.1.0.100 failed: 0x80004005 failed "
                     "(MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!)\n");
    r = Mbdrv({"write", "1.7.0.1", "1"}); // discrete inputs cannot be written
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("write 1.7.0.1 failed: 0x"), std::string::npos) << r.err;
    r = Mbdrv({"read", "1.1.0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is not a tag"), std::string::npos) << r.err;
    r = Mbdrv({"read", "1.1.0.1", "--count", "0"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "mbdrv: --count must be 1 to 65535\n");
}

// Each fault hits the first request only; the driver polls on in one session, reports the
// fault in its own words, and reads the value again afterwards.
TEST_F(MbdrvWithSimulator, EveryFaultIsReportedAndTheNextRequestsRecover)
{
    struct Case {
        Link link;
        const char* fault;
        std::vector<const char*> failures; // the failure lines poll prints, in order
        unsigned timeouts;
        int rounds = 4;
    };
    const char* timeout = "failed: 0x8004E000 time-out: the slave did not answer (TIMEOUT ERROR: slave device "
                          "does not respond!)";
    const Case cases[] = {
        {Link::Tcp, "silence@count=1", {timeout}, 1},
        {Link::Tcp, "delay=900@count=1", {timeout}, 1},
        {Link::Tcp,
         "wrong-slave@count=1",
         {"failed: 0x80004005 failed (ERROR: packet received from wrong Cpu (expected=01h, received=02)!)"},
         0},
        {Link::Tcp,
         "wrong-function@count=1",
         {"failed: 0x80004005 failed (ERROR: expected function 3, received function 4!)"},
         0},
        {Link::Tcp,
         "wrong-tid@count=1",
         {"failed: 0x80004005 failed (ERROR: inconsistent Header or wrong transaction!)"},
         0},
        {Link::Tcp,
         "wrong-length@count=1",
         {"failed: 0x80004005 failed (ERROR: invalid size on Modbus TCP header(size=6/received=5)!)"},
         0},
        // The old answer comes with the next one: it fails that request, and the line is then
        // drained of the right answer too.
        {Link::Tcp,
         "late@count=1",
         {timeout, "failed: 0x80004005 failed (ERROR: inconsistent Header or wrong transaction!)"},
         1},
        {Link::Tcp,
         "exception=4@count=1",
         {"failed: 0x80004005 failed (MODBUS exception response - type 4(SLAVE DEVICE FAILURE)!)"},
         0},
        // A cut connection is reported, then the driver reconnects after its recovery period.
        {Link::Tcp,
         "cut=5@count=1",
         {"failed: 0x80004005 failed (Connection error receiving frame (HR = 0x80004005)!)",
          "failed: 0x80004005 failed (-> Failed, physical layer not connected!)"},
         0,
         30},
        {Link::RtuPty,
         "corrupt-checksum@count=1",
         {"failed: 0x80004005 failed (ERROR: invalid checksum (expected 0x"},
         0},
        {Link::RtuPty, "silence@count=1", {timeout}, 1},
        // Noise before the address is skipped while hunting for the frame: nothing fails.
        {Link::RtuPty, "noise=3@count=1", {}, 0},
        {Link::AsciiPty, "corrupt-checksum@count=1", {"failed: 0x80004005 failed (ERROR: checksum error!)"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(LinkName(c.link)) + ", " + c.fault);
        Serve(c.link, {"--fault", c.fault});
        const std::string rounds = std::to_string(c.rounds);
        ProcessResult r = Mbdrv({"poll", "1.1.0.1", "--interval", "100", "--rounds", rounds});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // One line per change: the failures in order, then the value, then the summary.
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.out.substr(start, end - start));
        ASSERT_EQ(lines.size(), c.failures.size() + 2) << r.out;
        for (size_t i = 0; i < c.failures.size(); ++i)
            EXPECT_NE(lines[i].find(std::string("1.1.0.1 ") + c.failures[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[c.failures.size()].find("1.1.0.1 = 100"), std::string::npos) << r.out;
        const std::string& summary = lines.back();
        EXPECT_EQ(summary.rfind(rounds + " reads, ", 0), 0u) << summary;
        EXPECT_NE(summary.find(", " + std::to_string(c.timeouts) + " time-outs"), std::string::npos) << summary;
        EXPECT_EQ(summary.find(" 0 failures") != std::string::npos, c.failures.empty()) << summary;
        simulator_.Stop();
    }
}

// The README's first command: the demo runs end to end and leaves nothing behind.
TEST(MbdrvDemo, ShowsTheDriverAtWorkAndRemovesItsFolder)
{
    ProcessResult r = RunProcess(MBDRV_PATH, {"demo", "--mbsim", MBSIM_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* shown : {"1.1.0.1 = [1200, 1350, 1425, 980, 1010]\n", "1.5.0.11 = [230.5, 49.98]\n",
                              "1.8.0.21 = [1234, 950]\n", "1.6.0.1 = [1, 0, 1, 1, 0, 0, 1, 0]\n", "1.1.0.3 written\n",
                              "1.1.0.3 = 777\n", "Physical layer connected!\n", "physical layer:  connected (2)\n",
                              "IO\tTX:  00 00 00 00 00 06 01 03 00 00 00 05\n", "mbsim stopped.\n", "Demo complete.\n"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " not in:\n" << r.out;
    const size_t at = r.out.find("/mbdrv-demo.");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t start = r.out.rfind(' ', at) + 1;
    const std::string folder = r.out.substr(start, r.out.find('/', at + 1) - start);
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

} // namespace
