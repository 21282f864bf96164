// mbdrv run as a person runs it: as a process, checking what it prints and its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

namespace {

class MbdrvTest : public ::testing::Test {
protected:
    ProcessResult Run(std::vector<std::string> args)
    {
        // Puts "--settings <path>" in front of the subcommand, so Run({"info"}) runs `mbdrv
        // --settings <dir>/drv.settings info`. Every test therefore works on its own file in its
        // own temporary directory.
        args.insert(args.begin(), {"--settings", settings_});
        return RunProcess(MBDRV_PATH, args);
    }
    // Writes the driver's defaults to the settings file. Most tests call this first because show,
    // set, get and dump fail with "cannot read" when no file exists.
    void Init() { ASSERT_EQ(Run({"config", "init"}).exitCode, 0); }
    std::string Get(const std::string& name)
    {
        // Returns standard output unchanged, including the trailing newline, which is why callers
        // compare against "1000\n". A non-zero exit is recorded as a failure, but the output is
        // still returned.
        ProcessResult r = Run({"config", "get", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    // A failure is one line on standard error and exit code 2.
    void ExpectUsageError(const ProcessResult& r, const std::string& fragment)
    {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with "mbdrv: ".
        EXPECT_EQ(r.err.rfind("mbdrv: ", 0), 0u) << r.err;
        // The first newline must be the last character, so the message is exactly one line. An
        // empty err passes this check on its own, but it fails the prefix check above.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }

    TempDir dir_;
    // dir_ is declared before settings_, so it is constructed first and File can be called in this
    // initializer.
    std::string settings_ = dir_.File("drv.settings");
};

TEST_F(MbdrvTest, InfoPrintsTheIdentityOfTheLoadedDriver)
{
    // No Init here: info reports the loaded library and needs no settings file.
    ProcessResult r = Run({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("name:     Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)\n"), std::string::npos);
    EXPECT_NE(r.out.find("caps:     63 (0x0000003F)\n"), std::string::npos);
    EXPECT_NE(r.out.find("version:  512 (0x0200), ZolanLib_v2_0_29 512\n"), std::string::npos);
    // The full version packs the parts into bytes: 0x02 gives 2, and the low byte 0x1D is 29,
    // giving 2.0.29.
    EXPECT_NE(r.out.find("full:     0x0200001D (2.0.29)\n"), std::string::npos);
    EXPECT_NE(r.out.find("libmodbusdrv.so"), std::string::npos);
}

TEST_F(MbdrvTest, HelpIsOfferedEverywhere)
{
    // Each form prints usage on standard output and exits 0. args[0] labels a failure, though two
    // cases share "config".
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"info", "--help"}, {"config", "--help"}, {"config", "set", "--help"}}) {
        ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_NE(r.out.find("Usage: mbdrv"), std::string::npos) << args[0];
    }
    // RunProcess is called directly, without even --settings. A bare invocation is a usage error:
    // usage goes to standard error with exit 2.
    ProcessResult none = RunProcess(MBDRV_PATH, {});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("Usage: mbdrv"), std::string::npos);
}

TEST_F(MbdrvTest, InitWritesTheDriversDefaultsAndRefusesToOverwrite)
{
    ProcessResult r = Run({"config", "init"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("parameters to " + settings_), std::string::npos);
    // The lower-case names below still find the parameters, so names are matched without regard to
    // case.
    EXPECT_EQ(Get("IO.Type"), "Serial\n");
    EXPECT_EQ(Get("io.timeoutms"), "1000\n");
    EXPECT_EQ(Get("ModiconModbus.MaxPDUSize"), "253\n");
    std::string ops = Get("ModiconModbus.ConfigFile");
    EXPECT_EQ(ops.rfind("[Functions]\nFunction:\t1\n", 0), 0u);

    std::string before = ReadFile(settings_);
    ExpectUsageError(Run({"config", "init"}), "exists (use --force to replace it)");
    EXPECT_EQ(Run({"config", "init", "--force"}).exitCode, 0);
    // --force succeeds, and because the defaults are unchanged the rewritten file is identical
    // byte for byte.
    EXPECT_EQ(ReadFile(settings_), before);
}

TEST_F(MbdrvTest, ShowListsEveryParameterAndDumpWritesTheDriversDump)
{
    Init();
    ProcessResult show = Run({"config", "show"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out.rfind("header str \"Generic Config Data v1.00\"\n", 0), 0u);
    EXPECT_NE(show.out.find("\nIO.Type = str \"Serial\"\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nModiconModbus.Olderaddr = i32 1\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nIO.Serial.Baudrate = u32 9600\n"), std::string::npos);
    // A text of several lines begins on the line after its name, with nothing left at the end of that line.
    EXPECT_NE(show.out.find("\nModiconModbus.ConfigFile = str\n    \"[Functions]\\n\"\n"), std::string::npos)
        << show.out;

    ProcessResult dump = Run({"config", "dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // The dump is a different format from show: a heading, then "  - name = value" lines with
    // single-quoted texts.
    EXPECT_EQ(dump.out.rfind("Current configuration (", 0), 0u) << dump.out;
    EXPECT_NE(dump.out.find("\n  - IO.Type = 'Serial'\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("parameters with value = 0 were omitted\n"), std::string::npos);
}

// mbdrv writes the dump from the settings file itself: it reads as the dump that the driver
// writes to its log when it starts with the same settings.
TEST_F(MbdrvTest, DumpIsTheOneTheDriverLogsWhenItStarts)
{
    Init();
    const std::string log = dir_.File("driver.log");
    // Each setting runs as its own mbdrv process. Logging goes to a file in the temporary
    // directory, and the serial device path does not exist there. The last four entries cover a
    // mixed array, a nested list, a time, reals, an empty array and a zero value, which the dump
    // omits.
    for (std::vector<std::string> set : {
             std::vector<std::string>{"IO.Log.Enable", "1"},
             {"IO.Log.Filename", log},
             {"IO.Serial.Device", dir_.File("no-such-tty")},
             {"ModiconModbus.EnableErrorHistory", "1"},
             {"z.Mixed", "hval[] {u32 1, str \"x\", list {r64 0.5, null}, time 2001-02-03T04:05:06.789Z}", "--type",
              "value"},
             {"A.Reals", "r32[] {0.1, -2.5}", "--type", "value"},
             {"a.b", "u16[] {}", "--type", "value"},
             {"Zero", "0"},
         }) {
        // Prepends "config set", so set[2] is the parameter name used in the failure message.
        set.insert(set.begin(), {"config", "set"});
        ProcessResult r = Run(set);
        ASSERT_EQ(r.exitCode, 0) << set[2] << ": " << r.err;
    }
    ProcessResult dump = Run({"config", "dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // status is the command that loads the driver with these settings; the driver writes its
    // configuration dump to the log file.
    ProcessResult status = Run({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;

    // The log's lines without their time, thread and category; the further lines of a text of
    // several lines stand as they are. The log ends its lines with CR LF, and a default text
    // holds CR LF too: carriage returns are left out on both sides.
    auto withoutReturns = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    std::string logged;
    std::istringstream in(withoutReturns(ReadFile(log)));
    for (std::string line; std::getline(in, line);) {
        const size_t category = line.find(" DRIVER\t");
        // " DRIVER\t" is 8 characters, so the substring starts just after the tab. Lines without
        // it, such as continuation lines of a multi-line text, are kept whole.
        logged += (category == std::string::npos ? line : line.substr(category + 8)) + "\n";
    }
    const size_t start = logged.find("Current configuration (");
    ASSERT_NE(start, std::string::npos) << logged;
    const std::string printed = withoutReturns(dump.out);
    // Only the dump's length is compared from the heading on, so whatever the driver logs
    // afterwards does not matter.
    EXPECT_EQ(logged.substr(start, printed.size()), printed);
    // The array counts 4 elements of type HVAL, and the time is printed as 2001.02.03
    // 04:05:06.789.
    EXPECT_NE(dump.out.find("\n  - z.Mixed = array(4;HVAL) {1,'x',list(2) { 0.5, null },2001.02.03 04:05:06.789}\n"),
              std::string::npos)
        << dump.out;
}

TEST_F(MbdrvTest, SetKeepsTheTypeOfAParameterOrTakesTheOneGiven)
{
    Init();
    struct Case {
        std::vector<std::string> args;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {{"IO.TimeoutMs", "3000"}, "IO.TimeoutMs", "IO.TimeoutMs = u32 3000"},
        {{"io.type", "Ethernet"}, "IO.Type", "IO.Type = str \"Ethernet\""},
        {{"New.Count", "12"}, "New.Count", "New.Count = u32 12"},
        {{"New.Offset", "-4"}, "New.Offset", "New.Offset = i32 -4"},
        {{"New.Host", "192.168.0.6"}, "New.Host", "New.Host = str \"192.168.0.6\""},
        {{"New.Ratio", "0.1", "--type", "r64"}, "New.Ratio", "New.Ratio = r64 0.1"},
        {{"New.Flag", "1", "--type", "flag"}, "New.Flag", "New.Flag = i32 1"},
        {{"New.List", "u16[] {1, 2, 3}", "--type", "value"}, "New.List", "New.List = u16[] {1, 2, 3}"},
        {{"New.When", "2024-02-29T12:30:00.250Z", "--type", "time"},
         "New.When",
         "New.When = time 2024-02-29T12:30:00.250Z"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"config", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        ProcessResult show = Run({"config", "show"});
        // The "\n" on both sides makes the match a whole line, so "3000" cannot match as a prefix
        // of a longer value.
        EXPECT_NE(show.out.find("\n" + c.shown + "\n"), std::string::npos) << c.shown;
    }
}

TEST_F(MbdrvTest, BadValuesAreRefusedAndLeaveTheFileAlone)
{
    Init();
    std::string before = ReadFile(settings_);
    ExpectUsageError(Run({"config", "set", "IO.TimeoutMs", "abc"}), "'abc' is not a valid u32");
    // IO.TimeoutMs keeps its u32 type, so -1 is refused rather than being stored as a new i32.
    ExpectUsageError(Run({"config", "set", "IO.TimeoutMs", "-1"}), "not a valid u32");
    // 300 exceeds the u8 maximum of 255.
    ExpectUsageError(Run({"config", "set", "X", "300", "--type", "u8"}), "'300' is not a valid u8");
    ExpectUsageError(Run({"config", "set", "X", "1", "--type", "u33"}), "unknown type 'u33'");
    ExpectUsageError(Run({"config", "set", "X", "u16[] {1,", "--type", "value"}), "value: line 1");
    ExpectUsageError(Run({"config", "set", "X"}), "needs a parameter name and a value");
    ExpectUsageError(Run({"config", "get", "No.Such"}), "no parameter 'No.Such'");
    ExpectUsageError(Run({"config", "frobnicate"}), "unknown config command 'frobnicate'");
    ExpectUsageError(Run({"launch"}), "unknown command 'launch'");
    ExpectUsageError(Run({"config", "show", "--verbose"}), "unknown option --verbose");
    // None of the ten refused commands changed the file.
    EXPECT_EQ(ReadFile(settings_), before);
}

TEST_F(MbdrvTest, ATextFromAFileRoundTripsExactly)
{
    Init();
    // The text has CR LF, a tab, quotes, a backslash, the bytes 0x01 and 0xBA, and no final
    // newline. It is written in binary mode so that no line-end translation occurs.
    std::string text = "[Functions]\r\nFunction:\t1\r\n\"quoted\" \\ back\x01\xBA\n[End]";
    std::string path = dir_.File("ops.ini");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(Run({"config", "set", "ModiconModbus.ConfigFile", "--file", path}).exitCode, 0);
    // The only difference is the newline get adds after the value.
    EXPECT_EQ(Get("ModiconModbus.ConfigFile"), text + "\n");
    // A person can read the file: the text stands there line by line.
    EXPECT_NE(ReadFile(settings_).find("\n    \"Function:\\t1\\r\\n\"\n"), std::string::npos);
}

TEST_F(MbdrvTest, MissingAndCorruptFilesGiveOneLineAndAreNeverOverwritten)
{
    // No file exists yet, and the message names the path it tried.
    ExpectUsageError(Run({"config", "show"}), "cannot read '" + settings_ + "'");
    const char* corrupt = "header str \"Generic Config Data v1.00\"\nIO.Type = str \"Serial\nIO.X = u32 1\n";
    std::ofstream(settings_, std::ios::binary) << corrupt;
    ExpectUsageError(Run({"config", "show"}), "settings file '" + settings_ + "': line 2:");
    ExpectUsageError(Run({"config", "set", "IO.X", "2"}), "line 2:");
    // show, set and dump all report the same line, and nothing is written.
    ExpectUsageError(Run({"config", "dump"}), "line 2:");
    EXPECT_EQ(ReadFile(settings_), corrupt);
}

// A parameter set twice (in any case) would leave it to the driver which value counts: every
// command refuses the file, naming both lines, and leaves it alone.
TEST_F(MbdrvTest, AParameterSetTwiceIsRefusedWithBothLines)
{
    const char* twice = "header str \"Generic Config Data v1.00\"\nIO.Ethernet.MainPort = u32 502\n"
                        "IO.Type = str \"Serial\"\n# the same again\nio.ethernet.mainport = u32 70000\n";
    std::ofstream(settings_, std::ios::binary) << twice;
    const std::string message =
        "settings file '" + settings_ + "': line 5: parameter 'io.ethernet.mainport' is already set on line 2";
    ExpectUsageError(Run({"config", "show"}), message);
    ExpectUsageError(Run({"config", "get", "IO.Type"}), message);
    ExpectUsageError(Run({"config", "set", "IO.TimeoutMs", "500"}), message);
    // read is not a config command, yet it too refuses the file with the same message.
    ExpectUsageError(Run({"read", "1.1.0.0"}), message);
    EXPECT_EQ(ReadFile(settings_), twice);
}

TEST_F(MbdrvTest, AMissingDriverLibraryIsReported)
{
    // --lib points at a library path that does not exist; loading fails before any command runs,
    // with exit 2.
    ProcessResult r = RunProcess(MBDRV_PATH, {"--lib", dir_.File("nothing.so"), "info"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot load the driver"), std::string::npos) << r.err;
}

} // namespace
