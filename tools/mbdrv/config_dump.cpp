#include "config_dump.h"

#include <cstdio>

#include "config/config_data.h"

namespace mbdrv {

bool PrintConfigurationDump(HVALUE settings, std::string& error)
{
    CIOGlobals* globals = CIOGlobals::Create(nullptr);
    if (globals == nullptr) {
        error = "out of memory";
        return false;
    }
    bool ok = false;
    {
        CConfigData store(globals);
        if (store.LoadFromSettings(settings)) {
            store.WriteDumpLines([](const char* line) { std::printf("%s\n", line); });
            ok = true;
        } else {
            error = std::string("the settings do not begin with the header \"") + CConfigData::kHeader +
                    "\"; the driver would take them for a new configuration";
        }
    }
    globals->Release();
    return ok;
}

} // namespace mbdrv
