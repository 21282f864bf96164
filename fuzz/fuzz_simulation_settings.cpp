// Arbitrary text as the simulation settings file: parsing never crashes, a port is only taken
// when it is a 32-bit number, and an address only when it fits the place it is read into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/simulation_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::SimulationSettings settings = platform::ParseSimulationSettings(text);
    if (!settings.hasPort && settings.port != 0)
        std::abort();
    if (settings.hasAddress ? settings.address.size() > 1023 : !settings.address.empty())
        std::abort();
    if (settings.address.find('\n') != std::string::npos)
        std::abort();
    return 0;
}
