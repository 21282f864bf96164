/*
 * Builds the fixed table of the library's tags and looks tags up by name or by address. Thirteen
 * entries are listed by hand (general, modem and Ethernet tags), then one "Parameters" entry is
 * added per row of kParameters, each readable and writable at N3 0, N4 kTagParameter. At first
 * lookup the table is built under a mutex, together with a case-insensitive name map and a map
 * keyed by N3 in the high 16 bits and N4 in the low 16. Both maps point into the table's vector.
 * Pointers and references handed out stay valid only until ReleaseLibraryTagTables deletes
 * everything; the next lookup builds it all again.
 */
#include "driver/library_tags.h"

#include <map>
#include <mutex>
#include <string>

#include "config/config_data.h"
#include "hv.h"
#include "zolan/records.h"

namespace {

constexpr bool R = true;
constexpr bool W = true;

// One parameter row: its name, the string-table number of its description and its value type code.
struct Parameter {
    const char* name;
    uint32_t text;
    uint8_t type;
};

// The parameters that can be read and written by name, with their types.
const Parameter kParameters[] = {
    {"IO.Type", 50005, HV_STR},
    {"IO.TimeoutMs", 50006, HV_U32},
    {"IO.StartOffline", 50007, HV_I32},
    {"IO.ConnectionMode", 50008, HV_U32},
    {"IO.RecoverEnable", 50009, HV_I32},
    {"IO.RecoverPeriodSec", 50010, HV_U32},
    {"IO.GiveUpEnable", 50011, HV_I32},
    {"IO.GiveUpTries", 50012, HV_U32},
    {"IO.InactivityEnable", 50013, HV_I32},
    {"IO.InactivityPeriodSec", 50014, HV_U32},
    {"IO.Log.Enable", 50015, HV_I32},
    {"IO.Log.Filename", 50016, HV_STR},
    {"IO.Serial.Port", 50017, HV_U32},
    {"IO.Serial.Baudrate", 50018, HV_U32},
    {"IO.Serial.DataBits", 50019, HV_U32},
    {"IO.Serial.StopBits", 50020, HV_U32},
    {"IO.Serial.Parity", 50021, HV_U32},
    {"IO.Serial.RTS", 50022, HV_I32},
    {"IO.Serial.DTR", 50023, HV_I32},
    {"IO.Serial.DelayBeforeMs", 50024, HV_U32},
    {"IO.Serial.DelayAfterMs", 50025, HV_U32},
    {"IO.Serial.CTSTimeoutMs", 50026, HV_U32},
    {"IO.Serial.WaitCTS", 50027, HV_I32},
    {"IO.Serial.InterbyteDelayUs", 50028, HV_U32},
    {"IO.Serial.InterframeDelayMs", 50068, HV_U32},
    {"IO.Serial.SupressEcho", 50069, HV_I32},
    {"IO.TAPI.AcceptIncoming", 50029, HV_I32},
    {"IO.TAPI.PhoneNumber", 50030, HV_STR},
    {"IO.TAPI.ModemID", 50031, HV_U32},
    {"IO.Ethernet.MainIP", 50032, HV_STR},
    {"IO.Ethernet.MainPort", 50033, HV_U32},
    {"IO.Ethernet.MainLocalPortEnable", 50071, HV_I32},
    {"IO.Ethernet.MainLocalPort", 50072, HV_U32},
    {"IO.Ethernet.BackupEnable", 50034, HV_I32},
    {"IO.Ethernet.BackupIP", 50035, HV_STR},
    {"IO.Ethernet.BackupPort", 50036, HV_U32},
    {"IO.Ethernet.BackupLocalPortEnable", 50073, HV_I32},
    {"IO.Ethernet.BackupLocalPort", 50074, HV_U32},
    {"IO.Ethernet.PingEnable", 50037, HV_I32},
    {"IO.Ethernet.PingTimeoutMs", 50038, HV_U32},
    {"IO.Ethernet.PingTries", 50039, HV_U32},
    {"IO.Ethernet.Transport", 50040, HV_STR},
    {"IO.Ethernet.AcceptConnection", 50041, HV_I32},
    {"IO.Ethernet.ListenPort", 50042, HV_U32},
    {"IO.Ethernet.ListenIP", 50076, HV_STR},
    {"IO.Ethernet.ShareListenPort", 50075, HV_I32},
    {"IO.Ethernet.SupressEcho", 50070, HV_I32},
    {"IO.RAS.ATCommand", 50043, HV_STR},
    {"IO.RAS.CommandTimeoutSec", 50044, HV_U32},
};

// All Parameters entries share the address (0, kTagParameter), so they can be told apart only by
// name.
std::vector<LibraryTag> MakeTable()
{
    std::vector<LibraryTag> t = {
        {"General",
         "IO.ZolanEvent",
         50058,
         HV_HVAL,
         R,
         !W,
         false,
         0,
         kTagEvents,
         {{"EventType", 50059}, {"EventSource", 50060}, {"ErrorNumber", 50061}, {"EventDescription", 50062}}},
        {"General", "IO.PhysicalLayerStatus", 50002, HV_I32, R, !W, false, 0, kTagStatus, {}},
        {"General", "IO.SetConfigurationParameters", 50003, HV_HVAL, !R, W, true, 0, kTagConfiguration, {}},
        {"General", "IO.WorkOnline", 50004, HV_I32, R, W, false, 0, kTagOnline, {}},
        {"Modem", "IO.TAPI.PhoneNumber", 50045, HV_STR, R, W, false, 3, 0, {}},
        {"Modem", "IO.TAPI.Dial", 50046, HV_HVAL, !R, W, false, 3, 1, {}},
        {"Modem", "IO.TAPI.ModemStatus", 50047, HV_STR, R, !W, false, 3, 2, {}},
        {"Modem", "IO.TAPI.IsModemConnected", 50048, HV_U16, R, !W, false, 3, 3, {}},
        {"Modem", "IO.TAPI.HangUp", 50049, HV_HVAL, !R, W, false, 3, 4, {}},
        {"Modem", "IO.TAPI.ConnectionBaudRate", 50050, HV_U32, R, !W, false, 3, 5, {}},
        {"Modem", "IO.TAPI.IsModemConnecting", 50051, HV_U16, R, !W, false, 3, 6, {}},
        {"Ethernet", "IO.Ethernet.IPSelect", 50055, HV_I32, R, W, false, 4, 0, {}},
        {"Ethernet", "IO.Ethernet.IPSwitch", 50056, HV_HVAL, !R, W, false, 4, 1, {}},
    };
    for (const Parameter& p : kParameters)
        t.push_back({"Parameters", p.name, p.text, p.type, R, W, false, 0, kTagParameter, {}});
    return t;
}

// The table and its two lookup maps: built once at first use under the lock, freed when the
// library is unloaded (a host may load it again).
struct Tables {
    std::vector<LibraryTag> tags;
    std::map<std::string, const LibraryTag*, CaseInsensitiveLess> byName;
    std::map<uint32_t, const LibraryTag*> byAddress;
};

std::mutex g_tablesLock;
Tables* g_tables = nullptr;

const Tables& TheTables()
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    if (g_tables == nullptr) {
        auto* tables = new Tables();
        // The vector is filled completely before any address is taken from it and is never resized
        // afterwards, so the pointers stored in both maps stay valid.
        tables->tags = MakeTable();
        for (const LibraryTag& tag : tables->tags) {
            // emplace does not replace an existing key, so when a name appears twice the first
            // entry wins: IO.TAPI.PhoneNumber is both a Modem tag (N3 3, N4 0) and a Parameters
            // row, and by name it resolves to the Modem tag.
            tables->byName.emplace(tag.name, &tag);
            // For example, the Parameters rows all map to key (0 << 16) | 5 = 5, so
            // FindLibraryTag(0, 5) gives IO.RAS.CommandTimeoutSec, the last row of kParameters.
            tables->byAddress[(static_cast<uint32_t>(tag.n3) << 16) | tag.n4] = &tag; // the last one stays
        }
        g_tables = tables;
    }
    // The lock covers only building and publishing; the returned reference is used without it.
    return *g_tables;
}

} // namespace

uint32_t LibraryTag::AccessFlags() const
{
    // The flags are negative: a bit is set for what the tag cannot do. A read-write tag gives 0,
    // and IO.ZolanEvent gives ZACCESS_NOT_WRITABLE.
    return (readable ? 0u : ZACCESS_NOT_READABLE) | (writable ? 0u : ZACCESS_NOT_WRITABLE);
}

const std::vector<LibraryTagGroup>& LibraryTagGroups()
{
    // This is a function-local static, so ReleaseLibraryTagTables does not free it; the order of
    // the list is the order of the browser folders.
    static const std::vector<LibraryTagGroup> groups = {
        {"General", 50052, 50064},
        {"Modem", 50053, 50065},
        {"Ethernet", 50054, 50066},
        {"Parameters", 50057, 50067},
    };
    return groups;
}

const std::vector<LibraryTag>& LibraryTags() { return TheTables().tags; }

void ReleaseLibraryTagTables()
{
    std::lock_guard<std::mutex> guard(g_tablesLock);
    delete g_tables;
    g_tables = nullptr;
}

const LibraryTag* FindLibraryTag(std::string_view name)
{
    const Tables& tables = TheTables();
    // The map's key type is std::string, so the view is copied into one for the search.
    auto it = tables.byName.find(std::string(name));
    return it != tables.byName.end() ? it->second : nullptr;
}

const LibraryTag* FindLibraryTag(uint16_t n3, uint16_t n4)
{
    const Tables& tables = TheTables();
    // The key is built the same way as when the table is filled; for example N3 3, N4 2 gives
    // 0x00030002, which is IO.TAPI.ModemStatus.
    auto it = tables.byAddress.find((static_cast<uint32_t>(n3) << 16) | n4);
    return it != tables.byAddress.end() ? it->second : nullptr;
}
