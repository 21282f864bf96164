/*
 * Sets up and tears down the Modbus host. It reads the store's run-time settings into the shared
 * globals, builds the framing layer of the selected mode, owns the optional error history and
 * reacts to parameter changes. The framing layer lives in a shared pointer under framingLock_,
 * with hasFraming_ mirroring whether it is set, and callers work on a counted copy from Framing(),
 * so replacing the layer never destroys one a request is using. The error history is created and
 * removed under historyLock_ and linked into the globals, which record errors into it.
 */
#include "modbus/modbus_host.h"

#include <cstring>
#include <string>

#include "core/names.h"
#include "config/number_parameter.h"
#include "log/log_categories.h"
#include "modbus/error_history.h"
#include "modbus/modbus_ascii_layer.h"
#include "modbus/modbus_factory.h"
#include "modbus/modbus_parameters.h"
#include "modbus/modbus_rtu_layer.h"
#include "modbus/modbus_settings_check.h"
#include "modbus/modbus_tcp_layer.h"
#include "zolan/status.h"

using namespace ErrorEventServices;
using namespace modbus_param;

namespace {

constexpr const char* kInternalPointerError = "Internal Pointer Error - please contact the Varnex support!";
constexpr const char* kInternalError = "Internal Error - please contact the Varnex support!";

} // namespace

// The driver reference taken here is released in the destructor. ReadSettings runs last, so the
// globals carry this host's settings from creation on.
CModbusHost::CModbusHost(CModbusFactory* driver, CModbusGlobals* globals, HVALUE settings)
    : CIOHost(globals, settings), driver_(driver), casts_(globals)
{
    if (driver_ != nullptr)
        driver_->AddRef();
    Log(zlog::DEBUG, "CModbusHost CREATED");
    ReadSettings();
}

void CModbusHost::ReadSettings()
{
    CConfigData& store = Store();
    ModbusSettings& s = ModbusGlobals()->Settings();
    s.useSwapAddressDelay = store.GetFlag(kUseSwapAddressDelay, 0) != 0;
    // A negative delay would be a sleep of weeks once made unsigned: no delay instead.
    const NumberParameter delay = ReadNumberParameter(store, kSwapAddressDelay, 0, INT32_MAX);
    // Any parameter state other than kValid, including a value outside 0..INT32_MAX, leaves the
    // delay at 0.
    s.swapAddressDelay = delay.state == NumberState::kValid ? static_cast<uint32_t>(delay.value) : 0u;
    s.modbusMode = static_cast<uint32_t>(store.GetFlag(kModbusMode, 0));
    s.useDefaultSlaveAddress = store.GetFlag(kUseDefaultSlaveAddress, 0) != 0;
    // The cast keeps only the low byte (257 becomes 1), whereas a run-time change of this
    // parameter is checked against 0..255.
    s.defaultSlaveAddress = static_cast<uint8_t>(store.GetNumber(kDefaultSlaveAddress, 0));
    s.addressedFrom1 = store.GetFlag(kAddressedFrom1, 0) != 0;
    s.waitSilenceOnError = store.GetFlag(kWaitSilenceOnError, 0) != 0;
    s.cmsAddressing = store.GetFlag(kEnableCMSAddressing, 0) != 0;
    s.maxPduSize = modbus_settings::EffectiveMaxPduSize(store);
    errorHistoryEnabled_ = store.GetFlag(kEnableErrorHistory, 0) != 0;
    // Grouping defaults to on when the store has no entry, unlike the other flags read here, which
    // default to off.
    genSoeRegGrouping_ = store.GetFlag(kEnableGenSOERegGrouping, 1) != 0;
    reconnectAfterTimeout_ = ComputeReconnectAfterTimeout();
}

// The layer is dropped under the lock first, so no later Framing() call can return it. A request
// still holding a copy keeps that layer alive until it finishes.
CModbusHost::~CModbusHost()
{
    {
        std::lock_guard<std::mutex> guard(framingLock_);
        framing_.reset();
        hasFraming_ = false;
    }
    // The history is unlinked from the globals before it is freed.
    RemoveErrorHistory();
    Log(zlog::DEBUG, "CModbusHost DELETED");
    if (driver_ != nullptr)
        driver_->Release();
}

bool CModbusHost::ComputeReconnectAfterTimeout()
{
    std::string type;
    Store().GetText("IO.Type", "", type);
    // Reconnect after time-out holds only when both the IO type is "Ethernet", compared without
    // case, and the flag is set.
    return EqualNoCase(type.c_str(), "Ethernet") && Store().GetFlag(kEnableReconnectAfterTimeout, 0) != 0;
}

// The copy is taken under the lock and keeps the layer alive for the caller even if
// ParameterChanged replaces or resets it meanwhile.
std::shared_ptr<ModbusLayer::CModbusLayer> CModbusHost::Framing()
{
    std::lock_guard<std::mutex> guard(framingLock_);
    return framing_;
}

int32_t CModbusHost::NoFraming()
{
    ReportError(this, true, kInternal, "%s", kInternalPointerError);
    return ZE_UNEXPECTED;
}

int32_t CModbusHost::NotConnected()
{
    ReportError(this, true, kConnection, "-> Failed, physical layer not connected!");
    return ZE_FAIL;
}

namespace {

// The framing layer whose request the thread is running, for the receive of its answer when
// the channel runs the request on the same thread: the request holds the layer meanwhile.
struct ActiveFraming {
    const CModbusHost* host = nullptr;
    ModbusLayer::CModbusLayer* framing = nullptr;
};
// Initial-exec: in the thread's static block, not one the loader allocates lazily and leaves
// behind when a host unloads the library.
thread_local ActiveFraming tActiveFraming __attribute__((tls_model("initial-exec")));

} // namespace

// The previous pair is saved and put back by the destructor, so nested requests on one thread
// unwind to the outer request's layer.
CModbusHost::FramingInUse::FramingInUse(const CModbusHost* host, ModbusLayer::CModbusLayer* framing)
    : host_(tActiveFraming.host), framing_(tActiveFraming.framing)
{
    tActiveFraming = ActiveFraming{host, framing};
}

CModbusHost::FramingInUse::~FramingInUse() { tActiveFraming = ActiveFraming{host_, framing_}; }

int32_t CModbusHost::ReceiveFrame(DataBuffer* receiveFrame, DataBuffer* sentFrame)
{
    std::shared_ptr<ModbusLayer::CModbusLayer> held;
    // The marked pointer needs no copy because the running request's shared pointer holds that
    // layer. Otherwise a copy is taken that lasts for this call.
    ModbusLayer::CModbusLayer* framing = tActiveFraming.host == this ? tActiveFraming.framing : nullptr;
    if (framing == nullptr) {
        held = Framing();
        if (!held)
            return NoFraming();
        framing = held.get();
    }
    int32_t status = framing->ReceiveFrame(*receiveFrame, *sentFrame);
    if (Z_FAILED(status))
        framing->SetLastReceiveStatus(status);
    return status;
}

int32_t CModbusHost::BeforeOffline() { return ZS_OK; }

// Any existing layer is dropped before the new one is built, so a failure further down (bad mode,
// no memory) leaves the host with no layer at all.
int32_t CModbusHost::CreateModbusLayer()
{
    std::string type;
    Store().GetText("IO.Type", "", type);
    std::shared_ptr<ModbusLayer::CModbusLayer> current = Framing();
    if (current) {
        // Replacing the layer under a live connection is refused, and the current layer stays in
        // place.
        if (IsConnected()) {
            ReportError(this, true, kInternal, "%s", kInternalError);
            return ZE_UNEXPECTED;
        }
        std::lock_guard<std::mutex> guard(framingLock_);
        framing_.reset();
        hasFraming_ = false;
    }
    CModbusGlobals* globals = ModbusGlobals();
    const bool from1 = globals->Settings().addressedFrom1;
    const uint32_t mode = globals->Settings().modbusMode;
    std::shared_ptr<ModbusLayer::CModbusLayer> layer;
    switch (mode) {
    case 0:
        Logger()->SetDumpMode(zlog::kDumpHex);
        // A nothrow allocation yields null on failure, which the check after the switch reports as
        // out of memory.
        layer.reset(new (std::nothrow) ModbusLayer::CModbusRTULayer(globals, this, from1));
        Log(zlog::DRIVER, "Selected RTU mode!");
        break;
    case 1:
        Logger()->SetDumpMode(zlog::kDumpText);
        layer.reset(new (std::nothrow) ModbusLayer::CModbusASCIILayer(globals, this, from1));
        Log(zlog::DRIVER, "Selected ASCII mode!");
        break;
    case 2:
        Logger()->SetDumpMode(zlog::kDumpHex);
        layer.reset(new (std::nothrow) ModbusLayer::CModbusTCPLayer(globals, this, from1));
        Log(zlog::DRIVER, "Selected ModbusTCP protocol!");
        if (type != "Ethernet")
            Log(zlog::DRIVER, "Warning: ModbusTCP protocol used without Ethernet Layer!");
        break;
    default:
        ReportError(this, true, kInternal, "ERROR: invalid Modbus Mode %u!", mode);
        return ZE_UNEXPECTED;
    }
    if (!layer) {
        ReportError(this, true, kOutOfMemory, "ERROR: ModbusLayer creation failed!");
        return ZE_OUTOFMEMORY;
    }
    // A mismatch between the mode and the IO type is only logged; the layer is still created.
    if (mode != 2 && type == "Ethernet")
        Log(zlog::DRIVER, "Warning: Ethernet layer being used without ModbusTCP protocol!");
    layer->SetExceptionReporter(&reporter_);
    // These two are read from the store, not from the globals' settings.
    layer->SetWaitSilenceOnError(Store().GetFlag(kWaitSilenceOnError, 0) != 0);
    layer->SetCmsAddressing(Store().GetFlag(kEnableCMSAddressing, 0) != 0);
    // The new layer and hasFraming_ are published together under the lock.
    std::lock_guard<std::mutex> guard(framingLock_);
    framing_ = std::move(layer);
    hasFraming_ = framing_ != nullptr;
    return ZS_OK;
}

int32_t CModbusHost::CreateErrorHistory()
{
    // The lock is held here because MakeErrorHistory and DropErrorHistory expect their caller to
    // hold it.
    std::lock_guard<std::mutex> guard(historyLock_);
    return MakeErrorHistory();
}

void CModbusHost::RemoveErrorHistory()
{
    std::lock_guard<std::mutex> guard(historyLock_);
    DropErrorHistory();
}

int32_t CModbusHost::MakeErrorHistory()
{
    CModbusGlobals* globals = ModbusGlobals();
    // Only one history may be linked into the globals at a time; a second one is refused.
    if (globals->ErrorHistory() != nullptr) {
        ReportError(this, true, kInternal, "%s", kInternalError);
        return ZE_UNEXPECTED;
    }
    errorHistory_.reset(new (std::nothrow) CErrorEventBuffer());
    if (!errorHistory_) {
        Log(zlog::DRIVER, "ERROR: out of memory creating error history!");
        return ZE_OUTOFMEMORY;
    }
    globals->LinkErrorHistory(errorHistory_.get());
    errorHistoryEnabled_ = true;
    return ZS_OK;
}

void CModbusHost::DropErrorHistory()
{
    // Unlinking before freeing waits out any RecordError still inserting through the globals'
    // pointer.
    if (errorHistory_) {
        ModbusGlobals()->LinkErrorHistory(nullptr);
        errorHistory_.reset();
    }
    errorHistoryEnabled_ = false;
}

// The history is drained: each entry is taken oldest first and removed, so a later read returns
// only newer entries. An elementCount of 1 fills only the class, 2 or more adds the message, and
// every item gets the entry's time stamp.
int32_t CModbusHost::ReadErrorHistory(HVALUE value, uint16_t elementCount)
{
    if (!hvMakeArray(value, HV_LIST, 0))
        return ZE_UNEXPECTED;
    SLogError entry;
    while (errorHistory_ && errorHistory_->TakeOldest(entry)) {
        HVALUE item = hvCreate();
        if (item == 0 || !hvMakeArray(item, HV_HVAL, elementCount)) {
            hvRelease(item);
            return ZE_OUTOFMEMORY;
        }
        if (elementCount > 0)
            hvSetElemI32(item, 0, entry.errorClass);
        if (elementCount > 1)
            hvSetElemStr(item, 1, entry.message.c_str());
        hvSetTimestampTime(item, &entry.time);
        hvListAppend(value, item);
        hvRelease(item);
    }
    return ZS_OK;
}

int32_t CModbusHost::ParameterChanged(const char* name)
{
    if (name == nullptr)
        return ZS_OK;
    CConfigData& store = Store();
    ModbusSettings& s = ModbusGlobals()->Settings();
    // A new mode makes a new framing layer, also when a failed change left the host without
    // one (nothing else could bring it back).
    if (EqualNoCase(name, kModbusMode)) {
        // The mode is stored in the settings first because CreateModbusLayer reads it from there.
        s.modbusMode = static_cast<uint32_t>(store.GetFlag(kModbusMode, 0));
        int32_t status = CreateModbusLayer();
        // Whatever the failure, the host ends without a layer, and a later mode change is the only
        // way to build a new one.
        if (Z_FAILED(status)) {
            Log(zlog::DRIVER, "Destroying ModbusLayer...");
            std::lock_guard<std::mutex> guard(framingLock_);
            framing_.reset();
            hasFraming_ = false;
        }
        return status;
    }
    std::shared_ptr<ModbusLayer::CModbusLayer> framing = Framing();
    // Every other parameter needs a layer, even those that touch only the settings.
    if (!framing)
        return NoFraming();
    if (EqualNoCase(name, "IO.Type") || EqualNoCase(name, kEnableReconnectAfterTimeout)) {
        reconnectAfterTimeout_ = ComputeReconnectAfterTimeout();
    } else if (EqualNoCase(name, kEnableGenSOERegGrouping)) {
        genSoeRegGrouping_ = store.GetFlag(kEnableGenSOERegGrouping, 1) != 0;
    } else if (EqualNoCase(name, kAddressedFrom1)) {
        s.addressedFrom1 = store.GetFlag(kAddressedFrom1, 0) != 0;
        // Besides the shared setting, the running layer is told directly.
        framing->SetAddressedFrom1(s.addressedFrom1);
    } else if (EqualNoCase(name, kUseDefaultSlaveAddress)) {
        s.useDefaultSlaveAddress = store.GetFlag(kUseDefaultSlaveAddress, 0) != 0;
    } else if (EqualNoCase(name, kDefaultSlaveAddress)) {
        // Used as one byte: a value that does not fit is refused, not cut.
        int64_t address = 0;
        // Only a true result changes the setting; on false the old address stays and the change is
        // refused.
        if (!modbus_settings::AcceptRunTimeNumber(this, store, kDefaultSlaveAddress, 0, 255, s.defaultSlaveAddress,
                                                  address))
            return ZE_INVALIDARG;
        s.defaultSlaveAddress = static_cast<uint8_t>(address);
    } else if (EqualNoCase(name, kUseSwapAddressDelay)) {
        s.useSwapAddressDelay = store.GetFlag(kUseSwapAddressDelay, 0) != 0;
    } else if (EqualNoCase(name, kSwapAddressDelay)) {
        // A negative delay would be a sleep of weeks once made unsigned.
        int64_t delay = 0;
        if (!modbus_settings::AcceptRunTimeNumber(this, store, kSwapAddressDelay, 0, INT32_MAX, s.swapAddressDelay,
                                                  delay))
            return ZE_INVALIDARG;
        s.swapAddressDelay = static_cast<uint32_t>(delay);
    } else if (EqualNoCase(name, kWaitSilenceOnError)) {
        // This flag and CMS addressing update only the layer here, not the globals' settings.
        framing->SetWaitSilenceOnError(store.GetFlag(kWaitSilenceOnError, 0) != 0);
    } else if (EqualNoCase(name, kEnableCMSAddressing)) {
        framing->SetCmsAddressing(store.GetFlag(kEnableCMSAddressing, 0) != 0);
    } else if (EqualNoCase(name, kEnableErrorHistory)) {
        bool on = store.GetFlag(kEnableErrorHistory, 0) != 0;
        // Checked and changed under one lock, so that two changes at once cannot both
        // create a history, and a reader never holds a removed one.
        std::lock_guard<std::mutex> guard(historyLock_);
        // Enabling with a history already present, or disabling with none, changes nothing.
        if (on && !errorHistory_) {
            int32_t status = MakeErrorHistory();
            if (Z_FAILED(status)) {
                // Any failure of MakeErrorHistory, out of memory included, is reported as
                // ZE_UNEXPECTED.
                ReportError(this, true, kInternal, "%s", kInternalError);
                return ZE_UNEXPECTED;
            }
        } else if (!on && errorHistory_) {
            DropErrorHistory();
        }
    }
    return ZS_OK;
}
