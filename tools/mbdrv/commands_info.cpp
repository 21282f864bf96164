/*
 * Loads the driver library and prints its name, capability value, version numbers and the file it
 * came from, taking no arguments.
 */
#include <cstdio>

#include "commands.h"
#include "driver_library.h"

namespace mbdrv {

const char* const kInfoHelp =
    "Usage: mbdrv info\n"
    "\n"
    "Loads the driver and prints its name, its capability value, its library versions and the\n"
    "file it was loaded from.\n";

// A driver that fails to load gives the usage exit code, the same as stray arguments.
int RunInfo(const Options& options)
{
    if (options.help) {
        std::fputs(kInfoHelp, stdout);
        return kExitOk;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    StripSeparator(words);
    if (!words.empty())
        return Fail(kExitUsage, "info takes no arguments (see mbdrv info --help)");
    DriverLibrary driver;
    std::string error;
    if (!driver.Load(options.libraryPath, error))
        return Fail(kExitUsage, error);
    uint32_t caps = driver.GetCaps();
    uint32_t version = driver.GetVersion();
    uint32_t full = driver.GetVersionFull();
    std::printf("name:     %s\n", driver.GetDriverName());
    std::printf("caps:     %u (0x%08X)\n", caps, caps);
    std::printf("version:  %u (0x%04X), %s %u\n", version, version, "ZolanLib_v2_0_29", driver.GetVersionAlias());
    // The full version splits into its top byte, the next byte and the low 16 bits; for example,
    // 0x01020003 prints as 1.2.3.
    std::printf("full:     0x%08X (%u.%u.%u)\n", full, full >> 24, (full >> 16) & 0xFF, full & 0xFFFF);
    std::printf("library:  %s\n", driver.Path().c_str());
    return kExitOk;
}

} // namespace mbdrv
