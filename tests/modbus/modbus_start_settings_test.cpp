// The settings checked when communication starts: values that say where the driver talks to
// refuse the start, tuning values are replaced by their default or capped, each with a log
// line naming the parameter, its value and what was done; and the run-time changes of the
// numbers the host keeps.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "modbus/modbus_factory.h"
#include "modbus_host_fixture.h"

using namespace testing_support;

namespace {

using StoreSetup = std::function<void(CConfigData&)>;

// Stores a double as the parameter's value, so NaN, 1e20 or 1.5 reach the start checks as numbers
// rather than as text; the temporary HVALUE is released once SetValue returns.
void SetR64(CConfigData& store, const char* name, double x)
{
    HVALUE v = hvCreate();
    hvSetR64(v, x);
    store.SetValue(name, v);
    hvRelease(v);
}

// Used twice in one operations text to make operation code 1 appear twice.
const char* const kOperationLine =
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n";

// A Modbus driver object started with the library's defaults, a log file, the driver kept
// offline (no channel is made) and the case's settings.
class StartedDriver {
public:
    // Defaults are written to the store first and the case's setup runs after them, so it can
    // override or delete any of them; only then is the store saved into settings_ and
    // communication started.
    explicit StartedDriver(const StoreSetup& setup) : factory_(CreateModbusDriver(nullptr)), settings_(hvCreate())
    {
        factory_->SetSettingsHandle(settings_);
        CConfigData& store = factory_->Store();
        store.SetNumber("IO.Log.Enable", 1);
        store.SetText("IO.Log.Filename", log_.path().c_str());
        // Type None together with StartOffline keeps the driver from opening a channel; Ethernet
        // cases replace the type but still start offline.
        store.SetText("IO.Type", "None");
        store.SetFlag("IO.StartOffline", 1);
        setup(store);
        store.SaveToSettings(settings_);
        // The start's status is kept for the test; depending on the settings the driver may or may
        // not have made a host.
        status_ = factory_->StartComm(0, 0, 0, 0);
    }
    ~StartedDriver()
    {
        // The host holds the driver object: it goes first.
        factory_->StopComm(0, 0, 0, 0);
        // settings_ was handed to the factory as its settings handle, so it is released only after
        // the factory.
        factory_->Release();
        hvRelease(settings_);
    }
    int32_t status() const { return status_; }
    // Searches the whole log file for the DRIVER tag followed by the message, so a message matches
    // wherever it stands.
    bool Logged(const std::string& message) const
    {
        return ReadFile(log_.path()).find("DRIVER\t" + message) != std::string::npos;
    }
    // Null when the start did not make a host.
    CModbusHost* host() const { return static_cast<CModbusHost*>(factory_->Host()); }

private:
    LogCapture log_;
    CIOFactory* factory_;
    HVALUE settings_;
    int32_t status_ = 0;
};

// One start case: a name for the trace, the store changes, and the log line expected.
struct StartCase {
    const char* name;
    StoreSetup setup;
    const char* message;
};

TEST(ModbusStartSettings, ValuesOfWhereTheDriverTalksToRefuseTheStart)
{
    // Wraps a case's changes so that they run after Ethernet is selected with a main address,
    // letting each case alter just one port parameter.
    const auto ethernet = [](const StoreSetup& more) {
        return [more](CConfigData& store) {
            store.SetText("IO.Type", "Ethernet");
            store.SetText("IO.Ethernet.MainIP", "127.0.0.1");
            more(store);
        };
    };
    // Ports must lie in 1-65535 and the slave address in 0-255; text, NaN and fractions are
    // reported as not a whole number. The backup, listen and local port cases each set their
    // enable flag together with the port.
    const StartCase cases[] = {
        {"port 70000", ethernet([](CConfigData& s) { s.SetNumber("IO.Ethernet.MainPort", 70000); }),
         "ERROR: parameter 'IO.Ethernet.MainPort' = '70000' is out of range 1-65535, start refused"},
        {"port 502abc", ethernet([](CConfigData& s) { s.SetText("IO.Ethernet.MainPort", "502abc"); }),
         "ERROR: parameter 'IO.Ethernet.MainPort' = '502abc' is not a whole number, start refused"},
        {"port -1", ethernet([](CConfigData& s) { s.SetFlag("IO.Ethernet.MainPort", -1); }),
         "ERROR: parameter 'IO.Ethernet.MainPort' = '-1' is out of range 1-65535, start refused"},
        {"port 0", ethernet([](CConfigData& s) { s.SetNumber("IO.Ethernet.MainPort", 0); }),
         "ERROR: parameter 'IO.Ethernet.MainPort' = '0' is out of range 1-65535, start refused"},
        {"port missing", ethernet([](CConfigData& s) { s.Delete("IO.Ethernet.MainPort"); }),
         "ERROR: parameter 'IO.Ethernet.MainPort' is missing, start refused"},
        {"backup port 65536", ethernet([](CConfigData& s) {
             s.SetFlag("IO.Ethernet.BackupEnable", 1);
             s.SetNumber("IO.Ethernet.BackupPort", 65536);
         }),
         "ERROR: parameter 'IO.Ethernet.BackupPort' = '65536' is out of range 1-65535, start refused"},
        {"listen port NaN", ethernet([](CConfigData& s) {
             s.SetFlag("IO.Ethernet.AcceptConnection", 1);
             SetR64(s, "IO.Ethernet.ListenPort", std::numeric_limits<double>::quiet_NaN());
         }),
         "ERROR: parameter 'IO.Ethernet.ListenPort' = 'nan' is not a whole number, start refused"},
        {"local port 1.5", ethernet([](CConfigData& s) {
             s.SetFlag("IO.Ethernet.MainLocalPortEnable", 1);
             SetR64(s, "IO.Ethernet.MainLocalPort", 1.5);
         }),
         "ERROR: parameter 'IO.Ethernet.MainLocalPort' = '1.5' is not a whole number, start refused"},
        {"default slave 256", [](CConfigData& s) { s.SetNumber("ModiconModbus.DefaultSlaveAddress", 256); },
         "ERROR: parameter 'ModiconModbus.DefaultSlaveAddress' = '256' is out of range 0-255, start refused"},
        {"mode abc", [](CConfigData& s) { s.SetText("ModiconModbus.ModbusMode", "abc"); },
         "ERROR: parameter 'ModiconModbus.ModbusMode' = 'abc' is not a whole number, start refused"},
        {"operation number given twice",
         [](CConfigData& s) {
             // Two identical lines for code 1 make the operations text fail to load, and that also
             // refuses the start.
             s.SetText("ModiconModbus.ConfigFile",
                       (std::string("[Functions]\n") + kOperationLine + kOperationLine + "[End]\n").c_str());
         },
         "LoadConfigFile error: operation code = 1 defined twice!"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartedDriver driver(c.setup);
        // A host that cannot be made fails the start as E_OUTOFMEMORY, whatever the reason.
        EXPECT_EQ(driver.status(), ZE_OUTOFMEMORY);
        // No host is left after a refused start.
        EXPECT_EQ(driver.host(), nullptr);
        EXPECT_TRUE(driver.Logged(c.message));
        // The host's failure is logged with one of two codes, which differ between cases; either
        // one is accepted.
        EXPECT_TRUE(driver.Logged("Modbus Host Initialization failed(0x80070057)!") ||
                    driver.Logged("Modbus Host Initialization failed(0x80004005)!"));
    }
}

TEST(ModbusStartSettings, ListeningForTheDeviceNeedsNoPortToConnectTo)
{
    // A main port of 0 would otherwise refuse the start, but with AcceptConnection set and a
    // listen port given, the start succeeds.
    StartedDriver driver([](CConfigData& s) {
        s.SetText("IO.Type", "Ethernet");
        s.SetNumber("IO.Ethernet.MainPort", 0);
        s.SetFlag("IO.Ethernet.AcceptConnection", 1);
        s.SetNumber("IO.Ethernet.ListenPort", 1502);
    });
    EXPECT_EQ(driver.status(), ZS_OK);
}

// Besides the expected warning, names the parameter and the value the host's store must hold after
// correction.
struct CorrectionCase {
    const char* name;
    StoreSetup setup;
    const char* message;
    const char* parameter;
    uint32_t used;
};

TEST(ModbusStartSettings, TuningValuesAreReplacedByTheirDefaultOrCapped)
{
    // Bad text, NaN and out-of-range values fall back to the default, while a PDU size above 253
    // is capped at 253 instead.
    const CorrectionCase cases[] = {
        {"time-out abc", [](CConfigData& s) { s.SetText("IO.TimeoutMs", "abc"); },
         "WARNING: parameter 'IO.TimeoutMs' = 'abc' is not a whole number, default 1000 used", "IO.TimeoutMs", 1000},
        {"time-out NaN", [](CConfigData& s) { SetR64(s, "IO.TimeoutMs", std::numeric_limits<double>::quiet_NaN()); },
         "WARNING: parameter 'IO.TimeoutMs' = 'nan' is not a whole number, default 1000 used", "IO.TimeoutMs", 1000},
        {"time-out 1e20", [](CConfigData& s) { SetR64(s, "IO.TimeoutMs", 1e20); },
         "WARNING: parameter 'IO.TimeoutMs' = '1e+20' is out of range 0-4294967295, default 1000 used", "IO.TimeoutMs",
         1000},
        {"swap delay -5", [](CConfigData& s) { s.SetFlag("ModiconModbus.SwapAddressDelay", -5); },
         "WARNING: parameter 'ModiconModbus.SwapAddressDelay' = '-5' is out of range 0-2147483647, default 0 used",
         "ModiconModbus.SwapAddressDelay", 0},
        {"PDU size 100000",
         [](CConfigData& s) {
             s.SetFlag("ModiconModbus.EnCustomizeMaxPDUSize", 1);
             s.SetFlag("ModiconModbus.MaxPDUSize", 100000);
         },
         "WARNING: parameter 'ModiconModbus.MaxPDUSize' = '100000' is above 253, 253 used", "ModiconModbus.MaxPDUSize",
         253},
        {"PDU size abc",
         [](CConfigData& s) {
             s.SetFlag("ModiconModbus.EnCustomizeMaxPDUSize", 1);
             s.SetText("ModiconModbus.MaxPDUSize", "abc");
         },
         "WARNING: parameter 'ModiconModbus.MaxPDUSize' = 'abc' is not a whole number, default 253 used",
         "ModiconModbus.MaxPDUSize", 253},
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartedDriver driver(c.setup);
        ASSERT_EQ(driver.status(), ZS_OK);
        ASSERT_NE(driver.host(), nullptr);
        EXPECT_TRUE(driver.Logged(c.message));
        // The host's store holds what is used, and so do the run-time settings.
        EXPECT_EQ(driver.host()->Store().GetNumber(c.parameter, 77777), c.used);
        const ModbusSettings& s = driver.host()->ModbusGlobals()->Settings();
        // No case sets a valid PDU size or delay, so every case expects 253 and 0 here: the
        // corrected PDU size, the corrected delay of -5, or the default.
        EXPECT_EQ(s.maxPduSize, 253u);
        EXPECT_EQ(s.swapAddressDelay, 0u);
    }
    // A good configuration starts without a word.
    StartedDriver good([](CConfigData& s) {
        s.SetFlag("ModiconModbus.EnCustomizeMaxPDUSize", 1);
        s.SetFlag("ModiconModbus.MaxPDUSize", 100);
    });
    ASSERT_EQ(good.status(), ZS_OK);
    // 100 lies within the limit, so it is used as given, with no warning expected.
    EXPECT_EQ(good.host()->ModbusGlobals()->Settings().maxPduSize, 100u);
}

TEST(ModbusStartSettings, OrdersOfTheOperationsTextOtherThanZeroOrOneAreTakenAsOne)
{
    StartedDriver driver([](CConfigData& s) {
        s.SetText("ModiconModbus.ConfigFile", "[Functions]\nFunction: 1 Read: 3 Write: 16 Type: word Size: 2 "
                                              "FrameOrder: 77 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n[End]\n");
    });
    ASSERT_EQ(driver.status(), ZS_OK);
    // FrameOrder 77 only draws a warning; the start itself succeeds.
    EXPECT_TRUE(driver.Logged("LoadConfigFile warning: FrameOrder = 77 of operation 1 is not 0 or 1, 1 used!"));
    ModbusOperation op;
    // Find fills op with operation 1 as it was stored after loading, showing the 77 became 1.
    ASSERT_EQ(driver.host()->ModbusGlobals()->Operations().Find(1, op), ZS_OK);
    EXPECT_EQ(op.frameOrder, 1);
}

// A PDU size above the protocol's 253 bytes is capped: 200 registers go in two requests.
TEST_F(ModbusHostTest, APduSizeAbove253IsCapped)
{
    // 100000 is capped to 253 while the host is made.
    Make({{"ModiconModbus.EnCustomizeMaxPDUSize", 1}, {"ModiconModbus.MaxPDUSize", 100000}});
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 1, 0, v, 200), ZS_OK);
    ASSERT_EQ(frames_.size(), 2u);
    // Bytes 4 and 5 of each frame, high byte first, hold the quantity requested: 125 plus 75 makes
    // 200, and with a 253-byte PDU 125 registers (function, byte count and 250 data bytes) is the
    // most one answer can carry.
    EXPECT_EQ((unsigned(frames_[0][4]) << 8) | frames_[0][5], 125u);
    EXPECT_EQ((unsigned(frames_[1][4]) << 8) | frames_[1][5], 75u);
    hvRelease(v);
}

// At run time a value that does not fit is refused and the one in use kept.
TEST_F(ModbusHostTest, RunTimeChangesOfNumbersThatDoNotFitKeepTheValueInUse)
{
    // 7 is the slave address in use when the run-time changes begin.
    Make({{"ModiconModbus.DefaultSlaveAddress", 7}});
    CConfigData& store = host_->Store();
    // A reference to the live settings, so each check sees what the last ParameterChanged left
    // there.
    const ModbusSettings& s = log_.globals()->Settings();
    store.SetNumber("ModiconModbus.DefaultSlaveAddress", 256);
    // 256 is above 255: the change is refused, 7 stays, and the log names both values.
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.DefaultSlaveAddress"), ZE_INVALIDARG);
    EXPECT_EQ(s.defaultSlaveAddress, 7);
    EXPECT_TRUE(log_.Contains("ERROR: parameter 'ModiconModbus.DefaultSlaveAddress' = '256' is out of range 0-255, "
                              "the value in use (7) is kept",
                              "DRIVER"));
    // A value in range is taken at once.
    store.SetNumber("ModiconModbus.DefaultSlaveAddress", 9);
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.DefaultSlaveAddress"), ZS_OK);
    EXPECT_EQ(s.defaultSlaveAddress, 9);

    // 20 is set first so that the refused -1 afterwards has a known value to keep.
    store.SetFlag("ModiconModbus.SwapAddressDelay", 20);
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.SwapAddressDelay"), ZS_OK);
    // A delay of -1 is below the range 0-2147483647, so 20 must stay in use.
    store.SetFlag("ModiconModbus.SwapAddressDelay", -1);
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.SwapAddressDelay"), ZE_INVALIDARG);
    EXPECT_EQ(s.swapAddressDelay, 20u);
    EXPECT_TRUE(log_.Contains("ERROR: parameter 'ModiconModbus.SwapAddressDelay' = '-1' is out of range "
                              "0-2147483647, the value in use (20) is kept",
                              "DRIVER"));
}

} // namespace
