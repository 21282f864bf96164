/*
 * Creates and configures Modbus hosts for the driver, and supplies its default settings and its
 * tag address check. CreateHost builds a host and runs InitializeHost under the factory lock. That
 * step applies corrected start settings, builds the framing layer, parses the operations table and
 * user types into the shared globals, and then adds the optional error history.
 * EnsureOperationsLoaded fills the same operations table from the driver's own store and remembers
 * success, so callers that need operations without a host load them once until a load fails.
 */
#include "modbus/modbus_factory.h"

#include <new>

#include "log/log_categories.h"
#include "modbus/error_history.h"
#include "modbus/modbus_host.h"
#include "modbus/modbus_parameters.h"
#include "modbus/modbus_settings_check.h"
#include "resources.h"
#include "types/user_types_compiler.h"
#include "zolan/status.h"

using namespace ErrorEventServices;

// Copies both default texts from resources once; AddDefaultParameters writes them into each store
// it fills.
CModbusFactory::CModbusFactory(CModbusGlobals* globals)
    : CIOFactory(globals), defaultOperationsText_(res::DefaultOperationsText()),
      defaultUserTypesText_(res::DefaultUserTypesText())
{
}

// The four arguments are unused. The host is made with nothrow new, so an allocation failure
// returns null instead of throwing.
CIOHost* CModbusFactory::CreateHost(uint32_t, uint32_t, uint32_t, uint32_t)
{
    auto* host = new (std::nothrow) CModbusHost(this, ModbusGlobals(), SettingsHandle());
    if (host == nullptr)
        return nullptr;
    int32_t status;
    {
        // InitializeHost replaces the operations table and user types held in the shared globals,
        // so it runs under the same recursive lock as EnsureOperationsLoaded.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        status = InitializeHost(host);
    }
    if (Z_FAILED(status)) {
        Log(zlog::DRIVER, "Modbus Host Initialization failed(0x%X)!", static_cast<uint32_t>(status));
        // Release drops the reference taken by new, so a host that failed to initialise is never
        // handed out.
        host->Release();
        return nullptr;
    }
    return host;
}

int32_t CModbusFactory::InitializeHost(CModbusHost* host)
{
    using namespace modbus_param;
    // Settings are checked first so that later steps read corrected values; a failure stops
    // initialisation before the framing layer exists.
    int32_t status = modbus_settings::CheckStartSettings(host, host->Store());
    if (Z_FAILED(status))
        return status;
    // The host read its settings when it was made; corrected values replace them.
    host->ReadSettings();
    status = host->CreateModbusLayer();
    if (Z_FAILED(status)) {
        // Only ZE_UNEXPECTED gets an extra internal-error report here; other failures are returned
        // unchanged.
        if (status == ZE_UNEXPECTED)
            ReportError(host, false, kInternal, "Unexpected ERROR in function \"%s\": contact the Varnex support!",
                        "CreateModbusLayer");
        return status;
    }
    std::string text;
    host->Store().GetText(kConfigFile, "", text);
    // Loads the host's own kConfigFile text straight into the shared table rather than through
    // EnsureOperationsLoaded, so operationsLoaded_ is not changed.
    status = ModbusGlobals()->Operations().Load(ModbusGlobals(), text, false);
    if (Z_FAILED(status))
        return status;
    host->Store().GetText(kUserTypesConfigFile, "", text);
    DriverDataTypes::UserTypesError error;
    // A compile failure is reported with the compiler's message and returned as ZE_FAIL, whatever
    // status the compiler gave.
    if (Z_FAILED(DriverDataTypes::CompileUserTypes(ModbusGlobals(), text, error))) {
        ReportError(host, true, kConfiguration, "Error, parsing user type file: %s", error.message.c_str());
        return ZE_FAIL;
    }
    host->Log(zlog::DRIVER, "User Types file compiled successfully!");
    if (host->ErrorHistoryEnabled()) {
        status = host->CreateErrorHistory();
        if (Z_FAILED(status))
            return status;
    }
    return ZS_OK;
}

int32_t CModbusFactory::EnsureOperationsLoaded(bool showErrors)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // showErrors forces a fresh load even after a success, so callers that want parse errors shown
    // always get a real load.
    if (operationsLoaded_ && !showErrors)
        return ZS_OK;
    std::string text;
    Store().GetText(modbus_param::kConfigFile, "", text);
    int32_t status = ModbusGlobals()->Operations().Load(ModbusGlobals(), text, showErrors);
    // The flag follows the last load: a failure clears it, and the next call loads again.
    operationsLoaded_ = Z_SUCCEEDED(status);
    return status;
}

void CModbusFactory::AddDefaultParameters(CConfigData* store)
{
    using namespace modbus_param;
    store->SetText("IO.Type", "Serial");
    store->SetNumber("IO.Serial.Port", 1);
    store->SetNumber("IO.Serial.Baudrate", 9600);
    store->SetNumber("IO.Serial.DataBits", 8);
    store->SetNumber("IO.Serial.Parity", 0);
    store->SetNumber("IO.Serial.StopBits", 0);
    store->SetNumber("IO.Ethernet.MainPort", 502);
    store->SetText("IO.Log.Filename", kDefaultLogFilename);
    store->SetNumber("IO.TimeoutMs", 1000);
    store->SetFlag(kModbusMode, 0);
    store->SetFlag(kAddressedFrom1, 1);
    // kConfigFile holds the operations text itself, which Load later parses as it stands.
    store->SetText(kConfigFile, defaultOperationsText_.c_str());
    store->SetText(kUserTypesConfigFile, "");
    store->SetFlag(kUseDefaultSlaveAddress, 0);
    store->SetNumber(kDefaultSlaveAddress, 1);
    store->SetFlag(kUseSwapAddressDelay, 0);
    store->SetFlag(kSwapAddressDelay, 0);
    store->SetFlag(kWaitSilenceOnError, 1);
    store->SetFlag(kEnableCMSAddressing, 0);
    store->SetFlag(kEnCustomizeMaxPDUSize, 0);
    store->SetFlag(kMaxPDUSize, 253);
    store->SetFlag(kEnableReconnectAfterTimeout, 0);
    store->SetFlag(kEnableGenSOERegGrouping, 1);
    store->SetText(kUserTypesConfigFile, defaultUserTypesText_.c_str());
}

int32_t CModbusFactory::ValidateAddress(TagParseRecord* record)
{
    // Accepted are n2 from 1 to 500 and the two special tags, with any n1 but 0xFFFF.
    // kTagErrorHistory also needs n1, n3 and n4 all zero, as in 0.kTagErrorHistory.0.0.
    if (record == nullptr)
        return ZE_POINTER;
    if (record->n1 == 0xFFFF)
        return ZE_RESERVED_ADDRESS;
    const uint16_t n2 = record->n2;
    if ((n2 >= 1 && n2 <= 500) || n2 == kTagWaitSilence || n2 == kTagExceptionStatus)
        return ZS_OK;
    if (n2 == kTagErrorHistory)
        return record->n1 == 0 && record->n3 == 0 && record->n4 == 0 ? ZS_OK : ZE_INVALIDARG;
    return ZE_INVALID_ADDRESS;
}

CIOFactory* CreateModbusDriver(IUnknown* hostServices)
{
    // When Create returns null, no driver is made.
    CModbusGlobals* globals = CModbusGlobals::Create(hostServices);
    if (globals == nullptr)
        return nullptr;
    CIOFactory* driver = new (std::nothrow) CModbusFactory(globals);
    // The reference from Create is released whether or not the driver was made, so on allocation
    // failure this function keeps nothing alive.
    globals->Release();
    return driver;
}
