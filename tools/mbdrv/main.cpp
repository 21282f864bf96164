// mbdrv: loads the Modbus driver as a supervisory host does and lets a person use it from a
// shell: its identity, its configuration, and (as the driver grows) its tags.
#include <cstdio>

#include "cli.h"
#include "commands.h"

namespace {

// Printed on stdout for --help or the help command, but on stderr when no command is given, so a
// script sees it on the error stream only as a failure.
const char* const kUsage =
    "Usage: mbdrv [--settings FILE] [--lib DRIVER.so] COMMAND [ARGS]\n"
    "\n"
    "Loads the Modbus driver library and runs one command against it.\n"
    "\n"
    "Commands:\n"
    "  info                      the driver's name, capabilities and versions\n"
    "  config init [--force]     a new settings file with the driver's defaults\n"
    "  config show               every parameter of the settings file\n"
    "  config get NAME           the value of one parameter\n"
    "  config set NAME VALUE     change or add a parameter (see mbdrv config --help)\n"
    "  config dump               the configuration as the driver writes it to its log\n"
    "  read TAG [--count N]      read a tag (N1.N2.N3.N4, or a name such as IO.WorkOnline)\n"
    "  write TAG VALUE...        write a tag\n"
    "  poll TAG... [--interval MS]  read tags again and again, one line per change\n"
    "  events                    the driver's event list\n"
    "  status                    online state, physical layer, log\n"
    "  online | offline          start the driver online or offline from now on\n"
    "  browse                    the tag browser's tree\n"
    "  log on|off|file PATH      the driver's log file\n"
    "  demo [--keep]             the driver against the slave simulator on loopback\n"
    "\n"
    "Options:\n"
    "  -s, --settings FILE       settings file (default: $MBDRV_SETTINGS or ./mbdrv.settings)\n"
    "      --lib DRIVER.so       driver library (default: $MBDRV_DRIVER, else ../lib next to mbdrv)\n"
    "      --json                output for scripts\n"
    "  -h, --help                this text; COMMAND --help for a command\n"
    "\n"
    "Exit codes: 0 success, 1 a failed request, 2 usage or configuration errors.\n";

} // namespace

// Returns the chosen runner's result as the exit code; a bad option, a missing command and an
// unknown command all return kExitUsage.
int main(int argc, char** argv)
{
    mbdrv::Options options;
    std::string error;
    // A bad option ends the run before any command runs.
    if (!mbdrv::ParseOptions(argc, argv, options, error))
        return mbdrv::Fail(mbdrv::kExitUsage, error + " (see mbdrv --help)");
    // Without a command word, --help is a success and anything else is a usage error.
    if (options.words.empty()) {
        if (options.help) {
            std::fputs(kUsage, stdout);
            return mbdrv::kExitOk;
        }
        std::fputs(kUsage, stderr);
        return mbdrv::kExitUsage;
    }
    // The first word picks the command; each runner gets the whole Options, the command word
    // included.
    const std::string& command = options.words[0];
    if (command == "info")
        return mbdrv::RunInfo(options);
    if (command == "config")
        return mbdrv::RunConfig(options);
    if (command == "read")
        return mbdrv::RunRead(options);
    if (command == "write")
        return mbdrv::RunWrite(options);
    if (command == "poll")
        return mbdrv::RunPoll(options);
    if (command == "events")
        return mbdrv::RunEvents(options);
    if (command == "status")
        return mbdrv::RunStatus(options);
    // Both words share one runner, told apart by the flag.
    if (command == "online" || command == "offline")
        return mbdrv::RunOnline(options, command == "online");
    if (command == "browse")
        return mbdrv::RunBrowse(options);
    if (command == "log")
        return mbdrv::RunLog(options);
    if (command == "demo")
        return mbdrv::RunDemo(options);
    // Behaves like --help given without a command.
    if (command == "help") {
        std::fputs(kUsage, stdout);
        return mbdrv::kExitOk;
    }
    // Any other word is a usage error, not a failed request.
    return mbdrv::Fail(mbdrv::kExitUsage, "unknown command '" + command + "' (see mbdrv --help)");
}
