// A serial device that goes away and comes back, as a USB adapter pulled out and plugged in
// again: mbsim serves RTU on a pseudo-terminal behind a link, is ended, and is started again
// behind the same link (on a new pseudo-terminal). The driver must see the loss, say so, and
// open the device again by its path once it is back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/loaded_driver.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

using namespace testing_support;

namespace {

const char* const kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

struct DriverEvent {
    int32_t type = 0;
    int32_t number = 0;
    std::string text;
};

class SerialDeviceLoss : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_.ok()) << dlerror(); }
    void TearDown() override
    {
        driver_.StopComm(0, 0, 0, 0);
        driver_.SetSettingsHandle(0);
        if (settings_ != 0)
            hvRelease(settings_);
    }

    bool StartSimulator()
    {
        return simulator_.Start({MBSIM_PATH, "--pty", "--pty-link", link_, "--set", "hr:1:0=4321"});
    }
    void StartDriver()
    {
        settings_ = MakeSettings({
            {"IO.Type", std::string("Serial")},
            {"IO.Serial.Device", link_},
            {"IO.Serial.Baudrate", 19200u},
            {"IO.TimeoutMs", 300u},
            {"IO.RecoverEnable", 1},
            {"IO.RecoverPeriodSec", 1u},
            {"IO.Log.Enable", 1},
            {"IO.Log.Filename", dir_.File("driver.log")},
            {"ModiconModbus.ModbusMode", 0},
            {"ModiconModbus.Olderaddr", 0},
            {"ModiconModbus.ConfigFile", std::string(kOperations)},
            {"ModiconModbus.EnableErrorHistory", 1},
        });
        driver_.SetSettingsHandle(settings_);
        ASSERT_EQ(driver_.StartComm(0, 0, 0, 0), 1);
    }
    // Holding register 0 of slave 1: true when the read gives the simulator's value.
    bool ReadsWell()
    {
        IORequest r = Tag(ZSVC_READ_VALUE, 1, 1, 0, 0);
        HVALUE v = hvCreate();
        uint32_t x = 0;
        const bool ok = driver_.IO(&r, v) == 1 && hvGetElemU32(v, 0, &x) && x == 4321;
        hvRelease(v);
        return ok;
    }
    // The physical layer's state (library tag IO.PhysicalLayerStatus): 2 connected.
    int32_t LayerState()
    {
        IORequest r = Tag(ZSVC_READ_VALUE, 0xFFFF, 0, 0, 2);
        HVALUE v = hvCreate();
        int32_t state = -1;
        if (driver_.IO(&r, v) != 1 || !hvGetI32(v, &state))
            state = -1;
        hvRelease(v);
        return state;
    }
    // The first event so far (library tag IO.ZolanEvent) of one of the numbers, or null.
    const DriverEvent* FindEvent(std::initializer_list<int32_t> numbers)
    {
        TakeEvents();
        for (const DriverEvent& e : events_)
            for (int32_t n : numbers)
                if (e.number == n)
                    return &e;
        return nullptr;
    }
    // Adds the events posted since the last call to events_.
    void TakeEvents()
    {
        IORequest r = Tag(ZSVC_READ_BLOCK, 0xFFFF, 0, 0, 1, 4);
        HVALUE v = hvCreate();
        if (driver_.IO(&r, v) == 1) {
            uintptr_t pos = 0;
            for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos)) {
                DriverEvent event;
                const char* text = nullptr;
                hvGetElemI32(e, 0, &event.type);
                hvGetElemI32(e, 2, &event.number);
                if (hvGetElemStr(e, 3, &text) && text != nullptr)
                    event.text = text;
                events_.push_back(event);
            }
        }
        hvRelease(v);
    }
    // The errors in the history since the last call (class and text), oldest first.
    std::vector<std::pair<int32_t, std::string>> Errors()
    {
        IORequest history = Tag(ZSVC_READ_BLOCK, 0, 9998, 0, 0, 2);
        HVALUE v = hvCreate();
        std::vector<std::pair<int32_t, std::string>> errors;
        if (driver_.IO(&history, v) == 1) {
            uintptr_t pos = 0;
            for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos)) {
                int32_t c = 0;
                const char* text = nullptr;
                hvGetElemI32(e, 0, &c);
                hvGetElemStr(e, 1, &text);
                errors.emplace_back(c, text != nullptr ? text : "");
            }
        }
        hvRelease(v);
        return errors;
    }

    TempDir dir_;
    const std::string link_ = dir_.File("link");
    LoadedDriver driver_{MODBUSDRV_PATH};
    HVALUE settings_ = 0;
    ChildProcess simulator_;
    std::vector<DriverEvent> events_;
};

TEST_F(SerialDeviceLoss, TheDeviceIsReopenedByItsPathOnceItIsBack)
{
    ASSERT_TRUE(StartSimulator()) << simulator_.Said();
    StartDriver();
    ASSERT_TRUE(WaitUntil([&] { return ReadsWell(); }, 10000));
    EXPECT_EQ(LayerState(), 2);
    Errors();

    simulator_.Stop();
    // The request that meets the vanished device fails with a connection error, and the
    // connection thread takes the channel down.
    EXPECT_FALSE(ReadsWell());
    using Error = std::pair<int32_t, std::string>;
    EXPECT_EQ(Errors(), (std::vector<Error>{{4, "Connection error sending frame (HR = 0x80004005)!"}}));
    EXPECT_TRUE(WaitUntil([&] { return LayerState() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return FindEvent({7}) != nullptr; }));
    EXPECT_EQ(FindEvent({7})->type, 2);
    EXPECT_EQ(FindEvent({7})->text, "Physical layer connection lost!");
    // While the device is away reads fail, and so do the attempts to open it again.
    EXPECT_FALSE(ReadsWell());
    EXPECT_TRUE(WaitUntil([&] { return FindEvent({9, 13}) != nullptr; }));
    EXPECT_EQ(LayerState(), 1);

    ASSERT_TRUE(StartSimulator()) << simulator_.Said();
    EXPECT_TRUE(WaitUntil([&] { return ReadsWell(); }, 10000));
    EXPECT_EQ(LayerState(), 2);
    EXPECT_NE(FindEvent({10, 14}), nullptr);
}

} // namespace
