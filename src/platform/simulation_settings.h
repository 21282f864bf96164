// The settings of the development hook that routes every TCP connection to a simulator. They
// live in a text file, /etc/zolan/simulation.conf or the file that the environment variable
// ZOLAN_SIMULATION_CONF names, with lines "EnableTCPSimulation=1", "SimulatorPort=5020" and
// "SimulatorIP=127.0.0.1". They are read again at every connection attempt.
//
// The file reroutes every connection and hands the simulator the whole configuration, so it
// is only honoured when nobody but root or this process's user can have written it: it must
// belong to one of them and must not be writable by its group or by every user.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct SimulationSettings {
    bool enabled = false; // the file exists and EnableTCPSimulation is a nonzero number
    bool hasPort = false;
    uint32_t port = 0;
    bool hasAddress = false;
    std::string address;
    // Set when a file exists but is not honoured: one line telling which file and why.
    std::string ignored;
};

// The path of the settings file.
std::string SimulationSettingsPath();

// Reads the file; a missing, unreadable or ignored file gives the settings of a disabled hook.
SimulationSettings ReadSimulationSettings();

// Parses the text of such a file (names without regard to case, blanks around names and
// values ignored, lines starting with '#' or ';' are comments).
SimulationSettings ParseSimulationSettings(const std::string& text);

} // namespace platform
