// mbdrv demo: the driver at work without hardware or network. Starts the slave simulator on a
// free loopback port with a small map, configures the driver for Modbus TCP over Ethernet,
// and runs the commands a person would run, each shown before its output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "commands.h"
#include "driver_library.h"
#include "hv.h"
#include "settings_file.h"
#include "value_syntax.h"

namespace mbdrv {
namespace {

// Printed by RunDemo for --help. The search order for mbsim it gives is the one FindSimulator
// follows.
const char* const kDemoHelp =
    "Usage: mbdrv demo [--keep] [--mbsim PATH]\n"
    "\n"
    "Starts the slave simulator mbsim on a free port of 127.0.0.1 with a sample map, configures\n"
    "the driver for Modbus TCP, then reads words, floats, a BCD value and coils, writes a\n"
    "register and reads it back, and shows the event list and the driver's log. Everything\n"
    "runs in a temporary folder, removed at the end unless --keep is given.\n"
    "\n"
    "mbsim is taken from --mbsim, else $MBSIM, else the folder of mbdrv, else the PATH.\n";

// Slave 1 of the simulator: words, two floats, BCD values and coils.
const char* const kDemoMap = "# The demo's slave 1.\n"
                             "hr:1:0-4=1200,1350,1425,980,1010   # words\n"
                             "hr:1:10-13=0x4366,0x8000,0x4247,0xEB85   # 230.5 and 49.98 as floats\n"
                             "hr:1:20-21=0x1234,0x0950   # BCD 1234 and 950\n"
                             "co:1:0-7=1,0,1,1,0,0,1,0   # coils\n";

// The operations the demo's tags name in N2: the driver's defaults and a BCD operation (8).
const char* const kDemoOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 2 Read: 3 Write: 16 Type: dword Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 3 Read: 3 Write: 16 Type: int16 Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 4 Read: 3 Write: 16 Type: int32 Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 5 Read: 3 Write: 16 Type: float Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 6 Read: 1 Write: 15 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 7 Read: 2 Write: 0 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 8 Read: 3 Write: 16 Type: BCD Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// One command the demo runs. The words are as typed after "mbdrv", and the first of them picks the
// command in RunStep. The comment is echoed after '#' on the shown command line.
struct Step {
    std::vector<std::string> words;
    const char* comment;
};

// Picks the simulator program in this order: the --mbsim path, a non-empty $MBSIM, an mbsim file
// in the folder of the running mbdrv, and finally the bare name "mbsim".
std::string FindSimulator(const std::string& given)
{
    if (!given.empty())
        return given;
    // An empty $MBSIM counts as unset, so it never yields an empty program path.
    if (const char* fromEnvironment = std::getenv("MBSIM"); fromEnvironment != nullptr && *fromEnvironment)
        return fromEnvironment;
    std::string folder = ProgramFolder();
    // The error_code overload of exists makes an unreadable folder count as "no mbsim there"
    // instead of throwing.
    std::error_code ec;
    if (!folder.empty() && std::filesystem::exists(folder + "/mbsim", ec))
        return folder + "/mbsim";
    return "mbsim";
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + w;
    return line;
}

// A temporary folder, removed when the demo ends unless it is to be kept.
class DemoFolder {
public:
    // Makes the folder under $TMPDIR (or /tmp when that is unset or empty). mkdtemp replaces the
    // XXXXXX in place, which is why the pattern is copied into a writable, NUL-terminated buffer.
    // On failure path_ stays empty, so the destructor removes nothing.
    bool Make(std::string& error)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/mbdrv-demo.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            error = "cannot make a folder like " + pattern;
            return false;
        }
        path_ = name.data();
        return true;
    }
    // Uses the error_code overload so that removing the folder can never throw out of the
    // destructor. Nothing is removed when Make failed or Keep was called.
    ~DemoFolder()
    {
        std::error_code ec;
        if (!path_.empty() && !keep_)
            std::filesystem::remove_all(path_, ec);
    }
    void Keep() { keep_ = true; }
    // Joins a name onto the folder path; meaningful only after Make succeeded.
    std::string File(const char* name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool keep_ = false;
};

// Binary mode writes the text byte for byte, and trunc replaces any earlier content. The result is
// the stream state after flushing, so a file that could not be opened or written gives false.
bool WriteText(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Prints the frames the driver's log shows on the wire (its IO lines), the first few of them.
void ShowLoggedFrames(const std::string& path, size_t most)
{
    std::ifstream in(path);
    std::string line;
    size_t lines = 0, shown = 0;
    while (std::getline(in, line)) {
        ++lines;
        if (!line.empty() && line.back() == '\r') // the log ends its lines with CR LF
            line.pop_back();
        // Only the first `most` lines holding the IO marker are printed. Every line is still
        // counted, so the total covers the whole log.
        if (shown < most && line.find(") IO\t") != std::string::npos) {
            std::printf("    %s\n", line.c_str());
            ++shown;
        }
    }
    // A log that could not be opened reads as zero lines, so it takes this branch as well.
    if (shown == 0)
        std::printf("    (no frames in its %zu lines)\n", lines);
    else
        std::printf("    ... (%zu lines in all)\n", lines);
}

// One setting for WriteDemoSettings. name is the dotted parameter path, and text is parsed as a
// scalar of the given HV_ type.
struct Parameter {
    const char* name;
    std::string text;
    uint8_t type;
};

// The driver's defaults, as config init writes them, with the demo's parameters set.
bool WriteDemoSettings(const Options& options, const std::vector<Parameter>& parameters, std::string& error)
{
    // The driver library is loaded only so that it can fill the settings with its own defaults.
    DriverLibrary driver;
    if (!driver.Load(options.libraryPath, error))
        return false;
    HVALUE settings = hvCreate();
    bool ok = settings != 0;
    if (ok) {
        driver.SetSettingsHandle(settings); // fills a new configuration with the defaults
        // Detaches the driver from the settings again before they are changed and released.
        driver.SetSettingsHandle(0);
    }
    // Having ok in the loop condition stops at the first parameter that fails. Each value is
    // released whether or not it was stored.
    for (size_t i = 0; ok && i < parameters.size(); ++i) {
        HVALUE value = hvCreate();
        ok = value != 0 && ParsePlainScalar(parameters[i].text, parameters[i].type, value, error) &&
             SetParameter(settings, parameters[i].name, value, error);
        if (value != 0)
            hvRelease(value);
    }
    ok = ok && WriteSettingsFile(options.settingsPath, settings, error);
    // A failure that left no error text is taken to be hvCreate returning 0.
    if (!ok && error.empty())
        error = "out of memory";
    if (settings != 0)
        hvRelease(settings);
    return ok;
}

// Echoes the command as a shell would show it, then runs it with a copy of the demo's options
// whose words are the step's. An unknown first word gives kExitUsage. The flush before the run
// keeps the echo ahead of the command's output. The flushes after it keep stdout and stderr in
// order between steps.
int RunStep(const Options& base, const Step& step)
{
    std::printf("\n$ mbdrv %s    # %s\n", Joined(step.words).c_str(), step.comment);
    std::fflush(stdout);
    Options options = base;
    options.words = step.words;
    const std::string& command = step.words[0];
    int rc = kExitUsage;
    if (command == "read")
        rc = RunRead(options);
    else if (command == "write")
        rc = RunWrite(options);
    else if (command == "events")
        rc = RunEvents(options);
    else if (command == "status")
        rc = RunStatus(options);
    std::fflush(stdout);
    std::fflush(stderr);
    return rc;
}

} // namespace

int RunDemo(const Options& given)
{
    if (given.help) {
        std::fputs(kDemoHelp, stdout);
        return kExitOk;
    }
    // words[0] is "demo" itself, so only what follows it is parsed.
    std::vector<std::string> words(given.words.begin() + 1, given.words.end());
    std::string error, simulatorPath;
    bool present = false;
    // The options are taken out of the words first, so any word left over after the separator is a
    // stray argument.
    const bool keep = TakeFlag(words, "--keep");
    if (!TakeOption(words, "--mbsim", simulatorPath, present, error) || !RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error + " (see mbdrv demo --help)");
    StripSeparator(words);
    if (!words.empty())
        return Fail(kExitUsage, "demo takes no arguments besides its options (see mbdrv demo --help)");

    // The folder is made before the simulator starts. Its destructor therefore removes it on every
    // later return, failures included, unless Keep was called.
    DemoFolder folder;
    if (!folder.Make(error))
        return Fail(kExitRequestFailed, error);
    // Keep is set at once, so even a demo that fails part way leaves its files in place.
    if (keep)
        folder.Keep();
    const std::string map = folder.File("demo.map");
    const std::string log = folder.File("driver.log");
    if (!WriteText(map, kDemoMap))
        return Fail(kExitRequestFailed, "cannot write " + map);

    // The simulator tells where it serves on its first line, then "ready".
    ChildProcess simulator;
    const std::string program = FindSimulator(simulatorPath);
    // "--tcp 0" lets the simulator choose a free port, which it reports on its first line.
    if (!simulator.Start(program, {"--tcp", "0", "--bind", "127.0.0.1", "--map", map}, error))
        return Fail(kExitRequestFailed, error + " (build it, or give --mbsim PATH)");
    std::string where, ready;
    const std::string prefix = "tcp 127.0.0.1:";
    if (!simulator.ReadLine(where, 5000) || where.rfind(prefix, 0) != 0 || !simulator.ReadLine(ready, 5000) ||
        ready != "ready")
        return Fail(kExitRequestFailed, "the simulator " + program + " did not start (it said '" + where + "')");
    const std::string port = where.substr(prefix.size());
    std::printf("mbsim serves Modbus TCP on 127.0.0.1:%s (map %s)\n", port.c_str(), map.c_str());

    // Copies the user's options but forces plain-text output and no help. It points settingsPath
    // into the demo folder, so the user's own settings file is never touched.
    Options options = given;
    options.json = false;
    options.help = false;
    options.settingsPath = folder.File("demo.settings");
    // The port travels as text and is parsed as HV_U32. ConfigFile receives the whole operations
    // table as one string.
    const std::vector<Parameter> parameters = {
        {"IO.Type", "Ethernet", HV_STR},
        {"IO.Ethernet.MainIP", "127.0.0.1", HV_STR},
        {"IO.Ethernet.MainPort", port, HV_U32},
        {"IO.TimeoutMs", "1000", HV_U32},
        {"IO.Log.Enable", "1", HV_I32},
        {"IO.Log.Filename", log, HV_STR},
        {"ModiconModbus.ModbusMode", "2", HV_I32},
        {"ModiconModbus.DefaultSlaveAddress", "1", HV_U32},
        {"ModiconModbus.ConfigFile", kDemoOperations, HV_STR},
    };
    if (!WriteDemoSettings(options, parameters, error))
        return Fail(kExitRequestFailed, error);
    std::printf("settings %s: Modbus TCP to 127.0.0.1:%s, slave 1, tags N1.N2.N3.N4 = slave.operation.0.address\n",
                options.settingsPath.c_str(), port.c_str());

    const std::vector<Step> steps = {
        {{"read", "1.1.0.1", "--count", "5"}, "five holding registers as words"},
        {{"read", "1.5.0.11", "--count", "2"}, "two floats (two registers each)"},
        {{"read", "1.8.0.21", "--count", "2"}, "two BCD values"},
        {{"read", "1.6.0.1", "--count", "8"}, "eight coils"},
        {{"write", "1.1.0.3", "777"}, "write a register"},
        {{"read", "1.1.0.3"}, "and read it back"},
        {{"events"}, "the driver's event list"},
        {{"status"}, "online state, physical layer and log"},
    };
    // A failed step is only counted, so the remaining steps still run and show their output.
    int failures = 0;
    for (const Step& step : steps)
        failures += RunStep(options, step) == kExitOk ? 0 : 1;

    std::printf("\nThe driver's log is %s%s; the first frames it shows:\n", log.c_str(),
                keep ? "" : " (removed with the demo's folder unless --keep is given)");
    ShowLoggedFrames(log, 8);
    // Stop is given 3000. Any status other than 0 is reported as not clean but does not change the
    // exit code.
    const int simulatorStatus = simulator.Stop(3000);
    std::printf("\nmbsim stopped%s.\n", simulatorStatus == 0 ? "" : " (not cleanly)");
    if (keep)
        std::printf("The demo's files are kept in %s.\n", folder.Path().c_str());
    // The exit code reflects the steps alone, after the log and the simulator have been dealt
    // with.
    if (failures != 0)
        return Fail(kExitRequestFailed, std::to_string(failures) + " of the demo's steps failed");
    std::printf("Demo complete.\n");
    return kExitOk;
}

} // namespace mbdrv
