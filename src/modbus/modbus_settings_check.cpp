#include "modbus/modbus_settings_check.h"

#include <cinttypes>

#include "core/names.h"
#include "config/number_parameter.h"
#include "modbus/error_history.h"
#include "modbus/modbus_parameters.h"
#include "zolan/status.h"

using ErrorEventServices::kConfiguration;

namespace modbus_settings {
namespace {

constexpr int64_t kInt32Max = INT32_MAX;
constexpr int64_t kUInt32Max = UINT32_MAX;

// Why a value is bad, as the middle of a message: "= 'abc' is not a whole number".
std::string Problem(const NumberParameter& p, int64_t lowest, int64_t highest)
{
    if (p.state == NumberState::kAbsent)
        return "is missing";
    std::string text = "= '" + p.text + "' ";
    if (p.state == NumberState::kNotAWholeNumber)
        return text + "is not a whole number";
    return text + "is out of range " + std::to_string(lowest) + "-" + std::to_string(highest);
}

class Checker {
public:
    Checker(const CIOApi* context, CConfigData& store) : context_(context), store_(store) {}

    bool Refused() const { return refused_; }
    bool Flag(const char* name) const { return store_.GetFlag(name, 0) != 0; }

    // A value that refuses the start when it is not a whole number within the range; an
    // absent one too when the getter's default (0) is outside it.
    void Require(const char* name, int64_t lowest, int64_t highest)
    {
        const NumberParameter p = ReadNumberParameter(store_, name, lowest, highest);
        if (p.state == NumberState::kValid || (p.state == NumberState::kAbsent && lowest <= 0 && highest >= 0))
            return;
        ReportError(context_, true, kConfiguration, "ERROR: parameter '%s' %s, start refused", name,
                    Problem(p, lowest, highest).c_str());
        refused_ = true;
    }

    // A value that is replaced by its default when it is not a whole number within the
    // range; an absent one is left to the getters' default.
    void Default(const char* name, int64_t lowest, int64_t highest, uint32_t defaultValue)
    {
        const NumberParameter p = ReadNumberParameter(store_, name, lowest, highest);
        if (p.state == NumberState::kValid || p.state == NumberState::kAbsent)
            return;
        ReportError(context_, true, kConfiguration, "WARNING: parameter '%s' %s, default %u used", name,
                    Problem(p, lowest, highest).c_str(), defaultValue);
        store_.SetNumber(name, defaultValue);
    }

    // A value above the highest is capped at it; anything else that is not a whole number
    // from 0 on is replaced by the default.
    void Cap(const char* name, uint32_t highest, uint32_t defaultValue)
    {
        const NumberParameter p = ReadNumberParameter(store_, name, 0, kInt32Max);
        if (p.state == NumberState::kValid && p.value > int64_t{highest}) {
            ReportError(context_, true, kConfiguration, "WARNING: parameter '%s' = '%s' is above %u, %u used", name,
                        p.text.c_str(), highest, highest);
            store_.SetNumber(name, highest);
            return;
        }
        Default(name, 0, kInt32Max, defaultValue);
    }

private:
    const CIOApi* context_;
    CConfigData& store_;
    bool refused_ = false;
};

void CheckEthernet(Checker& check)
{
    // Listening for the device, the driver needs no port of its own to connect to.
    const bool listen = check.Flag("IO.Ethernet.AcceptConnection");
    check.Require("IO.Ethernet.MainPort", listen ? 0 : 1, 65535);
    if (check.Flag("IO.Ethernet.MainLocalPortEnable"))
        check.Require("IO.Ethernet.MainLocalPort", 1, 65535);
    if (check.Flag("IO.Ethernet.BackupEnable")) {
        check.Require("IO.Ethernet.BackupPort", 1, 65535);
        if (check.Flag("IO.Ethernet.BackupLocalPortEnable"))
            check.Require("IO.Ethernet.BackupLocalPort", 1, 65535);
    }
    if (listen)
        check.Require("IO.Ethernet.ListenPort", 1, 65535);
}

} // namespace

int32_t CheckStartSettings(const CIOApi* context, CConfigData& store)
{
    using namespace modbus_param;
    Checker check(context, store);
    std::string type;
    store.GetText("IO.Type", "", type);
    if (EqualNoCase(type, "Ethernet"))
        CheckEthernet(check);
    check.Default("IO.TimeoutMs", 0, kUInt32Max, 1000);
    // The range of a mode is the framing's to check ("invalid Modbus Mode"); a value that is
    // no number would pass for RTU.
    check.Require(kModbusMode, INT32_MIN, kInt32Max);
    // Used as one byte: 256 would become the broadcast address 0.
    check.Require(kDefaultSlaveAddress, 0, 255);
    // Checked also while unused: it may be switched on at run time.
    check.Default(kSwapAddressDelay, 0, kInt32Max, 0);
    if (check.Flag(kEnCustomizeMaxPDUSize))
        check.Cap(kMaxPDUSize, kMaxPduSize, kMaxPduSize);
    return check.Refused() ? ZE_INVALIDARG : ZS_OK;
}

uint32_t EffectiveMaxPduSize(const CConfigData& store)
{
    if (store.GetFlag(modbus_param::kEnCustomizeMaxPDUSize, 0) == 0)
        return kMaxPduSize;
    const NumberParameter p = ReadNumberParameter(store, modbus_param::kMaxPDUSize, 0, kMaxPduSize);
    // Above 253 it is capped; absent or not a whole number from 0 on, the default is used:
    // 253 either way.
    return p.state == NumberState::kValid ? static_cast<uint32_t>(p.value) : kMaxPduSize;
}

bool AcceptRunTimeNumber(const CIOApi* context, const CConfigData& store, const char* name, int64_t lowest,
                         int64_t highest, int64_t inUse, int64_t& value)
{
    const NumberParameter p = ReadNumberParameter(store, name, lowest, highest);
    if (p.state == NumberState::kValid) {
        value = p.value;
        return true;
    }
    ReportError(context, true, kConfiguration, "ERROR: parameter '%s' %s, the value in use (%" PRId64 ") is kept", name,
                Problem(p, lowest, highest).c_str(), inUse);
    return false;
}

} // namespace modbus_settings
