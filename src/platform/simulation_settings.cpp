/*
 * Finds the simulation settings file, where the environment variable, when set and not empty, wins
 * over the default path. The file is read and parsed into SimulationSettings only when its owner
 * and mode pass the checks. The order is path, read, check, parse; ParseSimulationSettings can
 * also be used alone on any text. Unknown names and lines without '=' are skipped, and a name
 * given twice keeps its last value.
 */
#include "platform/simulation_settings.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "platform/file.h"

namespace platform {
namespace {

constexpr const char* kDefaultPath = "/etc/zolan/simulation.conf";
constexpr const char* kPathVariable = "ZOLAN_SIMULATION_CONF";
// Longer addresses are not taken (the value would not fit the place it is read into).
constexpr size_t kMaxAddressLength = 1023;

// Text that is empty or only blanks gives an empty string.
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A 32-bit number in decimal or with a 0x prefix.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    // strtoull would accept a leading minus and negate the value, so that case is refused here.
    // Base 0 also reads a leading 0 as octal, so "010" gives 8.
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Rejects overflow, text with no digits, trailing text such as "12x", and values above 32
    // bits.
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

} // namespace

std::string SimulationSettingsPath()
{
    const char* path = std::getenv(kPathVariable);
    return path != nullptr && *path != '\0' ? path : kDefaultPath;
}

SimulationSettings ParseSimulationSettings(const std::string& text)
{
    SimulationSettings settings;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = Trim(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        uint32_t number = 0;
        if (strcasecmp(name.c_str(), "EnableTCPSimulation") == 0) {
            // A value that is not a number, such as "yes", turns the hook off.
            settings.enabled = ParseNumber(value, number) && number != 0;
        } else if (strcasecmp(name.c_str(), "SimulatorPort") == 0) {
            settings.hasPort = ParseNumber(value, number);
            settings.port = settings.hasPort ? number : 0;
        } else if (strcasecmp(name.c_str(), "SimulatorIP") == 0) {
            // An over-long address leaves hasAddress false and the address empty.
            settings.hasAddress = value.size() <= kMaxAddressLength;
            settings.address = settings.hasAddress ? value : std::string();
        }
    }
    return settings;
}

SimulationSettings ReadSimulationSettings()
{
    const std::string path = SimulationSettingsPath();
    std::string text;
    FileFacts facts;
    if (!ReadWholeFile(path, text, &facts))
        return SimulationSettings{};
    SimulationSettings settings;
    // Owner 0 (root) or the effective user passes. The 022 mask tests the group and other write
    // bits, so mode 0644 passes and 0664 does not.
    if (facts.owner != 0 && facts.owner != EffectiveUserId())
        settings.ignored = "Simulation settings '" + path + "' ignored: the file belongs to another user";
    else if ((facts.mode & 022) != 0)
        settings.ignored = "Simulation settings '" + path + "' ignored: the file can be written by other users";
    else
        settings = ParseSimulationSettings(text);
    return settings;
}

} // namespace platform
