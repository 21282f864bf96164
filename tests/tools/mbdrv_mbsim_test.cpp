// mbdrv against mbsim, both run as processes as a person runs them: the driver reads and
// writes the simulator's data over RTU and ASCII on a pseudo-terminal and over TCP and UDP,
// and reports each injected fault with the right error before it recovers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

using testing_support::ChildProcess;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

namespace {

// Slave 1: words, the floats 230.5 and 49.98, coils.
const char* const kMap = "hr:1:0-4=100,200,300,400,500;hr:1:10-13=0x4366,0x8000,0x4247,0xEB85;co:1:0-7=1,0,1,1,0,0,1,0";

// Serve maps each link to mbsim options and to mbdrv settings.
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

// Each test gets its own folder holding mbdrv.settings. Settings written by Serve therefore
// persist across the test's Mbdrv runs and vanish afterwards. simulator_ is the single mbsim
// process, and a test that calls Serve repeatedly stops it before the next call.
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
            // Port 0 lets mbsim pick a free port, which it reports in its first output line.
            args.insert(args.end(), {"--tcp", "0"});
            break;
        case Link::Udp:
            args.insert(args.end(), {"--udp", "0"});
            break;
        }
        args.insert(args.end(), extra.begin(), extra.end());
        // An ASSERT here returns from Serve only, not from the calling test.
        ASSERT_TRUE(simulator_.Start(args)) << "mbsim did not start: " << simulator_.Said();
        const std::string& said = simulator_.Said();
        const std::string where = said.substr(0, said.find('\n'));
        std::vector<std::pair<std::string, std::string>> settings = {
            {"IO.TimeoutMs", "400"}, {"IO.RecoverEnable", "1"}, {"IO.RecoverPeriodSec", "1"}};
        if (link == Link::RtuPty || link == Link::AsciiPty) {
            // rfind(x, 0) == 0 is a starts-with test.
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
        // --force overwrites the settings left by an earlier Serve in the same test, so each link
        // starts fresh.
        ProcessResult init = Mbdrv({"config", "init", "--force"});
        ASSERT_EQ(init.exitCode, 0) << init.err;
        for (const auto& [name, value] : settings) {
            ProcessResult set = Mbdrv({"config", "set", name, value});
            ASSERT_EQ(set.exitCode, 0) << name << ": " << set.err;
        }
    }
    ProcessResult Mbdrv(std::vector<std::string> args)
    {
        // The settings option goes first, before the subcommand and its arguments.
        args.insert(args.begin(), {"--settings", dir_.File("mbdrv.settings")});
        return RunProcess(MBDRV_PATH, args);
    }

    TempDir dir_;
    ChildProcess simulator_;
};

TEST_F(MbdrvWithSimulator, ReadsAndWritesOverEveryLink)
{
    // Each link gets a new simulator with the original map, so the writes of one iteration do not
    // leak into the next.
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
        // The writes change registers 1 and coil 2, and the reads that follow check the new values
        // over the same link.
        for (const Step& step : steps) {
            ProcessResult r = Mbdrv(step.args);
            EXPECT_EQ(r.exitCode, 0) << step.args[1] << ": " << r.err;
            // A prefix match, so the JSON step checks the line only up to the value.
            EXPECT_EQ(r.out.rfind(step.out, 0), 0u) << r.out;
        }
        simulator_.Stop();
    }
}

TEST_F(MbdrvWithSimulator, FailedRequestsAndUsageErrorsHaveTheirExitCodes)
{
    // Failed requests exit with 1 and usage errors with 2.
    Serve(Link::Tcp);
    // Nothing is mapped at register 100: the slave answers with exception 2.
    ProcessResult r = Mbdrv({"read", "1.1.0.100"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mbdrv: read 1.1.0.100 failed: 0x80004005 failed "
                     "(MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!)\n");
    r = Mbdrv({"write", "1.7.0.1", "1"}); // discrete inputs cannot be written
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("write 1.7.0.1 failed: 0x"), std::string::npos) << r.err;
    // Three parts are not a tag, so this is a usage error and nothing is sent.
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
    // failures lists the expected failure lines, timeouts is the count the summary must show, and
    // rounds is the poll's round count.
    struct Case {
        Link link;
        const char* fault;
        std::vector<const char*> failures; // the failure lines poll prints, in order
        unsigned timeouts;
        int rounds = 4;
    };
    const char* timeout = "failed: 0x8004E000 time-out: the slave did not answer (TIMEOUT ERROR: slave device "
                          "does not respond!)";
    // Every fault is limited to the first request by "@count=1". Cases with 0 time-outs, such as
    // the cut one, fail in other ways that the summary does not count as time-outs.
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
        // An answer with another transaction identifier is passed over as a late one: the
        // request waits on for its own answer, which does not come.
        {Link::Tcp, "wrong-tid@count=1", {timeout}, 1},
        {Link::Tcp,
         "wrong-length@count=1",
         {"failed: 0x80004005 failed (ERROR: invalid size on Modbus TCP header(size=6/received=5)!)"},
         0},
        // The old answer comes with the next one: that request passes over it and takes its
        // own answer.
        {Link::Tcp, "late@count=1", {timeout}, 1},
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
        // Serve runs again for each case, starting a new simulator and rewriting the settings.
        Serve(c.link, {"--fault", c.fault});
        const std::string rounds = std::to_string(c.rounds);
        // poll prints a line only when a tag's result changes, so repeated good reads add nothing.
        ProcessResult r = Mbdrv({"poll", "1.1.0.1", "--interval", "100", "--rounds", rounds});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // One line per change: the failures in order, then the value, then the summary.
        std::vector<std::string> lines;
        // Splits on '\n'. Text after the last newline is dropped.
        for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.out.substr(start, end - start));
        // For example, the cut case expects 2 failures, the value and the summary: 4 lines. The
        // noise case expects 2 lines.
        ASSERT_EQ(lines.size(), c.failures.size() + 2) << r.out;
        for (size_t i = 0; i < c.failures.size(); ++i)
            EXPECT_NE(lines[i].find(std::string("1.1.0.1 ") + c.failures[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[c.failures.size()].find("1.1.0.1 = 100"), std::string::npos) << r.out;
        const std::string& summary = lines.back();
        EXPECT_EQ(summary.rfind(rounds + " reads, ", 0), 0u) << summary;
        // The cut case's 30 rounds at 100 ms give the 1 s recovery period time to pass before the
        // poll ends.
        EXPECT_NE(summary.find(", " + std::to_string(c.timeouts) + " time-outs"), std::string::npos) << summary;
        // " 0 failures" must appear exactly when no failure lines are expected.
        EXPECT_EQ(summary.find(" 0 failures") != std::string::npos, c.failures.empty()) << summary;
        simulator_.Stop();
    }
}

// A value that does not fit the operation's data type is refused with exit code 2 before
// anything is sent; explicitly typed values and values that fit are written.
TEST_F(MbdrvWithSimulator, WrittenValuesAreTypedByTheOperation)
{
    Serve(Link::Tcp);
    struct Refused {
        std::vector<std::string> args;
        const char* error;
    };
    const char* word = "(word: a whole number from 0 to 65535)\n";
    const Refused refused[] = {
        {{"1.1.0.2", "abc"}, word},
        {{"1.1.0.2", "12abc"}, word},
        {{"1.1.0.2", "70000"}, word},
        {{"1.1.0.2", "1.7"}, word},
        {{"1.1.0.2", "-1"}, word},
        {{"1.1.0.1", "7", "8", "x"}, "'x' does not fit operation 1 (word:"}, // a block: nothing of it is sent
        {{"1.3.0.2", "40000"}, "'40000' does not fit operation 3 (int16: a whole number from -32768 to 32767)"},
        {{"1.5.0.11", "1e40"}, "'1e40' does not fit operation 5 (float:"},
        {{"1.6.0.2", "2"}, "'2' does not fit operation 6 (bit: 0 or 1)"},
        {{"IO.TimeoutMs", "-5"}, "'-5' does not fit IO.TimeoutMs (u32:"},
        {{"1.1.0.2", "70000", "--type", "u16"}, "'70000' is not a valid u16"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args = {"write"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = Mbdrv(args);
        // Refusals exit with 2 and print nothing on standard output.
        EXPECT_EQ(r.exitCode, 2) << c.args[1] << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The error is exactly one line: its only newline is the last character.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // The registers still hold the map's values, which shows that no refused write, not even part
    // of a block, reached the slave.
    ProcessResult unchanged = Mbdrv({"read", "1.1.0.1", "--count", "5"});
    EXPECT_EQ(unchanged.out, "1.1.0.1 = [100, 200, 300, 400, 500]\n");
    EXPECT_EQ(Mbdrv({"read", "1.6.0.1", "--count", "3"}).out, "1.6.0.1 = [1, 0, 1]\n");

    struct Written {
        std::vector<std::string> write;
        const char* tag;
        const char* readBack;
    };
    const Written written[] = {
        {{"1.1.0.2", "010"}, "1.1.0.2", "1.1.0.2 = 10\n"}, // decimal, not octal
        {{"1.1.0.2", "0x1F"}, "1.1.0.2", "1.1.0.2 = 31\n"},
        {{"1.3.0.3", "-2"}, "1.3.0.3", "1.3.0.3 = -2\n"},
        {{"1.5.0.11", "-0.5"}, "1.5.0.11", "1.5.0.11 = -0.5\n"},
        {{"1.6.0.2", "1"}, "1.6.0.2", "1.6.0.2 = 1\n"},
        {{"1.1.0.4", "77", "--type", "i32"}, "1.1.0.4", "1.1.0.4 = 77\n"},
    };
    // Each written value is read back through the same tag, with the type of that tag's operation.
    for (const Written& c : written) {
        std::vector<std::string> args = {"write"};
        args.insert(args.end(), c.write.begin(), c.write.end());
        ProcessResult w = Mbdrv(args);
        EXPECT_EQ(w.exitCode, 0) << c.tag << ": " << w.err;
        EXPECT_EQ(Mbdrv({"read", c.tag}).out, c.readBack);
    }
}

// The operations table of the settings decides: BCD and string sizes, and the numeric type
// codes of the old format.
TEST_F(MbdrvWithSimulator, TheOperationsTableOfTheSettingsGivesTheTypes)
{
    Serve(Link::Tcp);
    // The two %s placeholders are filled in order, first the type and then the size.
    const std::string entry = "Read:\t3\nWrite:\t16\nType:\t%s\nSize:\t%s\nFrameOrder:\t0\nByteOrder:\t0\n"
                              "WordOrder:\t0\nDWordOrder:\t0\n";
    auto op = [&entry](int number, const std::string& type, const std::string& size) {
        std::string text = "Function:\t" + std::to_string(number) + "\n" + entry;
        text.replace(text.find("%s"), 2, type);
        text.replace(text.find("%s"), 2, size);
        return text;
    };
    // Operations 8 (BCD, size 2), 9 (bcd, size 4), 10 (string, size 4) and 11 (numeric type code
    // 4) all read with function 3 and write with 16. Their refusal messages bound BCD at 9999 and
    // 99999999, the string at 4 characters, and show that code 4 acts as int16.
    const std::string ops = "[Functions]\n" + op(1, "word", "2") + op(8, "BCD", "2") + op(9, "bcd", "4") +
                            op(10, "string", "4") + op(11, "4", "2") + "[End]\n";
    const std::string path = dir_.File("ops.ini");
    std::ofstream(path, std::ios::binary) << ops;
    // --file loads the setting's value from the file rather than from the command line.
    ASSERT_EQ(Mbdrv({"config", "set", "ModiconModbus.ConfigFile", "--file", path}).exitCode, 0);

    struct Refused {
        std::vector<std::string> args;
        const char* error;
    };
    const Refused refused[] = {
        {{"1.8.0.1", "10000"}, "'10000' does not fit operation 8 (BCD: a whole number from 0 to 9999)"},
        {{"1.9.0.1", "100000000"}, "(bcd: a whole number from 0 to 99999999)"},
        {{"1.10.0.1", "abcde"}, "'abcde' does not fit operation 10 (string: a text of at most 4 characters)"},
        {{"1.11.0.1", "40000"}, "'40000' does not fit operation 11 (int16:"},
    };
    for (const Refused& c : refused) {
        ProcessResult r = Mbdrv({"write", c.args[0], c.args[1]});
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // Operation 1 still reads the untouched registers after the refusals.
    EXPECT_EQ(Mbdrv({"read", "1.1.0.1", "--count", "2"}).out, "1.1.0.1 = [100, 200]\n");

    // Each fits and reaches the registers: BCD digits, then the text two bytes a register.
    ASSERT_EQ(Mbdrv({"write", "1.8.0.1", "1234"}).exitCode, 0);
    // BCD 1234 is stored as 0x1234, which is 4660 when read as a word.
    EXPECT_EQ(Mbdrv({"read", "1.1.0.1"}).out, "1.1.0.1 = 4660\n");
    ASSERT_EQ(Mbdrv({"write", "1.10.0.2", "abcd"}).exitCode, 0);
    // "ab" is stored as 0x6162 (24930) and "cd" as 0x6364 (25444), with the first character in the
    // high byte.
    EXPECT_EQ(Mbdrv({"read", "1.1.0.2", "--count", "2"}).out, "1.1.0.2 = [24930, 25444]\n");
    ASSERT_EQ(Mbdrv({"write", "1.11.0.4", "-3"}).exitCode, 0);
    // Code 4 behaves as int16, so -3 reads back signed.
    EXPECT_EQ(Mbdrv({"read", "1.11.0.4"}).out, "1.11.0.4 = -3\n");
}

// The commands about the driver's own state, run one after the other as a person would.
TEST_F(MbdrvWithSimulator, SessionCommandsReportTheDriversState)
{
    Serve(Link::Tcp);
    const std::string log = dir_.File("driver.log");
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out; // a part of standard output (all of it when exact)
        bool exact;
        std::string err; // a part of standard error
    };
    // The steps depend on each other. The offline state is saved and lasts across runs, so the
    // first read fails until "online". The write of IO.WorkOnline lasts only for that run, so a
    // later status still shows online. Log settings persist the same way.
    const Step steps[] = {
        {{"offline"}, 0, "the driver starts offline from now on\n", true, ""},
        {{"status"}, 0, "online:          no\nphysical layer:  offline (0)\nlog:             off\n", true, ""},
        {{"read", "1.1.0.1"}, 1, "", true, "read 1.1.0.1 failed: 0x80004005 failed"},
        {{"read", "IO.WorkOnline"}, 0, "IO.WorkOnline = 0\n", true, ""},
        {{"online"}, 0, "online, physical layer connected (2)\n", true, ""},
        {{"read", "io.workonline"}, 0, "io.workonline = 1\n", true, ""},
        {{"read", "IO.Ethernet.MainIP"}, 0, "IO.Ethernet.MainIP = \"127.0.0.1\"\n", true, ""},
        {{"read", "IO.NoSuchTag"}, 2, "", true, "unknown tag 'IO.NoSuchTag'"},
        {{"write", "IO.WorkOnline", "0"}, 0, "IO.WorkOnline written\n", true, "lasts only while the command runs"},
        {{"write", "IO.SetConfigurationParameters", "IO.TimeoutMs", "3000"},
         1,
         "",
         true,
         "write IO.SetConfigurationParameters failed: 0x80004005 failed (Cannot set configuration parameters "
         "while the driver is ONLINE)\n"},
        {{"--json", "write", "IO.SetConfigurationParameters", "IO.TimeoutMs", "3000"},
         1,
         "{\"tag\":\"IO.SetConfigurationParameters\",\"status\":\"0x80004005 failed\",\"error\":\"Cannot set "
         "configuration parameters while the driver is ONLINE\"}\n",
         true,
         "ONLINE"},
        {{"--json", "read", "1.1.0.100"},
         1,
         "{\"tag\":\"1.1.0.100\",\"status\":\"0x80004005 failed\",\"error\":\"MODBUS exception response - type "
         "2(ILLEGAL DATA ADDRESS)!\"}\n",
         true,
         "mbdrv: read 1.1.0.100 failed: 0x80004005 failed (MODBUS exception response"},
        {{"log", "file", log}, 0, "", true, ""},
        {{"log", "on"}, 0, "", true, ""},
        {{"read", "1.1.0.1"}, 0, "1.1.0.1 = 100\n", true, ""},
        {{"status"}, 0, "log:             on, " + log + "\n", false, ""},
        {{"--json", "status"},
         0,
         "{\"online\":true,\"physicalLayer\":2,\"state\":\"connected\",\"log\":true,\"logFile\":\"" + log + "\"}\n",
         true,
         ""},
        {{"log", "off"}, 0, "", true, ""},
        {{"status"}, 0, "online:          yes\nphysical layer:  connected (2)\nlog:             off\n", true, ""},
        {{"log", "sideways"}, 2, "", true, "log needs on, off or file PATH"},
        {{"events"}, 0, "Z  type 0  source -1  number 6  Physical layer connected!\n", false, ""},
        {{"--json", "events"},
         0,
         ",\"type\":0,\"source\":-1,\"number\":6,\"text\":\"Physical layer connected!\"}",
         false,
         ""},
        {{"browse"}, 0, "\n    IO.ZolanEvent [block of 4] (r)  This block returns driver events", false, ""},
        {{"browse"}, 0, "\nOp1<word> (rw)  1.1.0.0\n", false, ""},
        {{"browse"}, 0, "2 = one and \xC2\xBD stop bits", false, ""},
        {{"--json", "browse"}, 0, "[{\"depth\":0,\"kind\":\"folder\",\"name\":\"Zolan\",\"access\":0,", false, ""},
        {{"--json", "browse"}, 0, "{\"depth\":0,\"kind\":\"tag\",\"name\":\"Op7<bit>\",\"access\":2,", false, ""},
    };
    for (const Step& step : steps) {
        std::string shown;
        for (const std::string& a : step.args)
            shown += a + " ";
        // A failing step shows its arguments.
        SCOPED_TRACE(shown);
        ProcessResult r = Mbdrv(step.args);
        EXPECT_EQ(r.exitCode, step.exitCode) << r.out << r.err;
        // An exact step compares all of standard output; the others look for the fragment anywhere
        // in it.
        if (step.exact)
            EXPECT_EQ(r.out, step.out);
        else
            EXPECT_NE(r.out.find(step.out), std::string::npos) << r.out;
        // An empty expected error means standard error must be empty.
        if (step.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(step.err), std::string::npos) << r.err;
    }
    // Each event line starts with the time the event was posted.
    ProcessResult events = Mbdrv({"events"});
    ASSERT_FALSE(events.out.empty());
    for (size_t start = 0, end; (end = events.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = events.out.substr(start, end - start);
        // Offsets of a "YYYY-MM-DDTHH:MM:SS.mmmZ  " timestamp: '-' at 4, 'T' at 10, and "Z  " at
        // 23 to 25.
        EXPECT_EQ(line.size() > 26 && line[4] == '-' && line[10] == 'T' && line.compare(23, 3, "Z  ") == 0, true)
            << line;
    }
    // The log was written while it was on.
    EXPECT_NE(ReadFile(log).find("TX:"), std::string::npos);
}

TEST_F(MbdrvWithSimulator, CtrlCEndsAPollWithItsSummary)
{
    // Interrupting after two lines lets each tag print its first result before SIGINT arrives.
    Serve(Link::Tcp);
    // Interrupted as with Ctrl-C once it has printed two lines.
    ProcessResult r = RunProcess(
        MBDRV_PATH, {"--settings", dir_.File("mbdrv.settings"), "poll", "1.1.0.1", "1.1.0.100", "--interval", "50"}, {},
        2);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" 1.1.0.1 = 100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 1.1.0.100 failed: 0x80004005 failed (MODBUS exception response"), std::string::npos)
        << r.out;
    // The last line counts the reads (the second tag of each round fails).
    const size_t last = r.out.rfind('\n', r.out.size() - 2) + 1;
    // timeouts starts at 9, so it cannot pass as 0 unless sscanf sets it.
    unsigned long reads = 0, failures = 0, timeouts = 9;
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + last, "%lu reads, %lu failures, %lu time-outs\n", &reads, &failures, &timeouts), 3)
        << r.out;
    EXPECT_GE(reads, 2u);
    // Each round reads both tags and the second always fails, so failures = reads / 2. For
    // example, an interrupt after 5 reads (two full rounds plus one good read) gives 2 failures,
    // and 5 / 2 is 2.
    EXPECT_EQ(failures, reads / 2) << r.out;
    EXPECT_EQ(timeouts, 0u);
}

TEST_F(MbdrvWithSimulator, MalformedNumbersInOptionsAreUsageErrors)
{
    // The messages are compared exactly, including the allowed ranges.
    Serve(Link::Tcp);
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"poll", "1.1.0.1", "--interval", "abc"}, "mbdrv: --interval must be 0 to 86400000\n"},
        {{"poll", "1.1.0.1", "--interval", "10ms"}, "mbdrv: --interval must be 0 to 86400000\n"},
        {{"poll", "1.1.0.1", "--interval", "-5"}, "mbdrv: --interval must be 0 to 86400000\n"},
        {{"poll", "1.1.0.1", "--rounds", "x"}, "mbdrv: --rounds must be 1 to 1000000000\n"},
        {{"poll", "1.1.0.1", "--rounds", "0"}, "mbdrv: --rounds must be 1 to 1000000000\n"},
        {{"poll", "1.1.0.1", "--rounds="}, "mbdrv: --rounds must be 1 to 1000000000\n"},
        {{"read", "1.1.0.1", "--count", " 2"}, "mbdrv: --count must be 1 to 65535\n"},
        {{"read", "1.1.0.1", "--count", "2x"}, "mbdrv: --count must be 1 to 65535\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = Mbdrv(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[2] << " " << c.args[3];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
    }
}

// The README's first command: the demo runs end to end and leaves nothing behind.
TEST(MbdrvDemo, ShowsTheDriverAtWorkAndRemovesItsFolder)
{
    // The demo starts mbsim itself from the given path and needs no settings file from the test.
    ProcessResult r = RunProcess(MBDRV_PATH, {"demo", "--mbsim", MBSIM_PATH});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* shown : {"1.1.0.1 = [1200, 1350, 1425, 980, 1010]\n", "1.5.0.11 = [230.5, 49.98]\n",
                              "1.8.0.21 = [1234, 950]\n", "1.6.0.1 = [1, 0, 1, 1, 0, 0, 1, 0]\n", "1.1.0.3 written\n",
                              "1.1.0.3 = 777\n", "Physical layer connected!\n", "physical layer:  connected (2)\n",
                              "IO\tTX:  00 00 00 00 00 06 01 03 00 00 00 05\n", "mbsim stopped.\n", "Demo complete.\n"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " not in:\n" << r.out;
    // The demo prints the path of its working folder, which contains "/mbdrv-demo.".
    const size_t at = r.out.find("/mbdrv-demo.");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t start = r.out.rfind(' ', at) + 1;
    // The folder runs from the preceding space to the next '/' after the match. For example, "
    // /tmp/mbdrv-demo.ab12/x" gives "/tmp/mbdrv-demo.ab12".
    const std::string folder = r.out.substr(start, r.out.find('/', at + 1) - start);
    // The folder must be gone once the demo has exited.
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

} // namespace
