// The library's defaults for a new configuration and the renames of older configurations.
#include "config/config_data.h"

void WriteLibraryDefaults(CConfigData& store)
{
    store.SetNumber("IO.TimeoutMs", 2000);
    store.SetFlag("IO.RecoverEnable", 1);
    store.SetNumber("IO.RecoverPeriodSec", 20);
    store.SetNumber("IO.Serial.Port", 1);
    store.SetNumber("IO.Serial.Baudrate", 9600);
    store.SetNumber("IO.Serial.DataBits", 8);
    store.SetNumber("IO.Serial.Parity", 0);
    store.SetNumber("IO.Serial.StopBits", 0);
}

namespace {

struct LegacyName {
    const char* newName;
    const char* oldName;
};

// Applied in this order.
constexpr LegacyName kLegacyNames[] = {
    {"IO.TimeoutMs", "IO.msTimeout"},
    {"IO.RecoverPeriodSec", "IO.RecoverPeriod"},
    {"IO.InactivityPeriodSec", "IO.InactivityPeriod"},
    {"IO.Serial.DelayBeforeMs", "IO.Serial.DelayBefore"},
    {"IO.Serial.DelayAfterMs", "IO.Serial.DelayAfter"},
    {"IO.Serial.CTSTimeoutMs", "IO.Serial.CTSTimeout"},
    {"IO.Ethernet.PingTimeoutMs", "IO.Ethernet.PingTimeout"},
    {"IO.RAS.CommandTimeoutSec", "IO.RAS.CommandTimeout"},
};

} // namespace

bool RenameLegacyParameters(CConfigData& store)
{
    // "IO.msTimeout" marks a configuration written with the old names.
    if (!store.Contains("IO.msTimeout"))
        return false;
    for (const LegacyName& legacy : kLegacyNames)
        store.Rename(legacy.newName, legacy.oldName);
    return true;
}
