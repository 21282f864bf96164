// The Modbus host and the Modbus driver object on a scripted channel: special tags, the swap
// delay, run-time parameter changes, the error history, normalisation and the tag browser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log/trace_text.h"
#include "modbus/parse_blob.h"
#include "modbus_host_fixture.h"
#include "resources.h"

using namespace testing_support;

namespace {

// Slaves 1, 2, 1, 1 change address twice (1 to 2, 2 to 1), so two delays of 100 ms are logged and
// the four reads take at least 200 ms; the first request and the repeat of slave 1 wait for
// nothing.
TEST_F(ModbusHostTest, TheSwapDelaySleepsBeforeARequestToAnotherSlave)
{
    Make({{"ModiconModbus.UseSwapAddressDelay", 1}, {"ModiconModbus.SwapAddressDelay", 100}});
    HVALUE v = hvCreate();
    auto t = std::chrono::steady_clock::now();
    for (uint16_t slave : {1, 2, 1, 1})
        ASSERT_EQ(Read(slave, 1, 0, v), ZS_OK);
    long elapsed = ElapsedMs(t);
    EXPECT_EQ(Count("Swap Delay 100ms..."), 2u);
    EXPECT_GE(elapsed, 200);
    hvRelease(v);
}

// N2 9999 read as a block of five returns the exception status, and a write to N2 9001 waits for
// silence; neither puts a frame on the wire.
TEST_F(ModbusHostTest, ExceptionStatusAndWaitForSilenceTags)
{
    Make({{"ModiconModbus.Olderaddr", 1}});
    HVALUE v = hvCreate();
    IORequest status{};
    status.version = 6;
    status.service = ZSVC_READ_BLOCK;
    status.count = status.blockSize = 5;
    status.n1 = 3;
    status.n2 = 9999;
    // Addressed from 1, yet the special tags take N4 = 0: they put nothing on the wire.
    ASSERT_EQ(host_->Read(&status, v), ZS_OK);
    EXPECT_EQ(hvGetCount(v), 5);
    // Twenty bytes of noise are queued on the line; the wait-for-silence write must consume them,
    // which Pending() of 0 checks.
    host_->layer->Feed(Bytes(20, 0x55));
    IORequest silence = status;
    silence.service = ZSVC_WRITE_VALUE;
    silence.n2 = 9001;
    ASSERT_EQ(host_->Write(&silence, v), ZS_OK);
    EXPECT_EQ(host_->layer->Pending(), 0u);
    EXPECT_TRUE(frames_.empty());
    hvRelease(v);
}

TEST_F(ModbusHostTest, ParametersChangedAtRunTime)
{
    Make({});
    CConfigData& store = host_->Store();
    // Changing the store alone changes nothing; the host applies it only in ParameterChanged,
    // which accepts the name in lower case too.
    store.SetFlag("ModiconModbus.ModbusMode", 1);
    // The framing layer is not replaced under a connected channel.
    EXPECT_EQ(host_->ParameterChanged("modiconmodbus.modbusmode"), ZE_UNEXPECTED);
    // The refused change still leaves no framing layer; only after GoOffline does ParameterChanged
    // build one, in mode 1, which is ASCII.
    EXPECT_FALSE(host_->Framing());
    host_->GoOffline();
    ASSERT_EQ(host_->ParameterChanged("modiconmodbus.modbusmode"), ZS_OK);
    EXPECT_EQ(host_->Framing()->GetMode(), 1u);
    EXPECT_TRUE(log_.Contains("Selected ASCII mode!", "DRIVER"));
    store.SetFlag("ModiconModbus.Olderaddr", 1);
    host_->ParameterChanged("ModiconModbus.Olderaddr");
    EXPECT_TRUE(host_->Framing()->AddressedFrom1());
    // Olderaddr reaches both the framing layer and the shared settings in globals.
    EXPECT_TRUE(log_.globals()->Settings().addressedFrom1);
    store.SetFlag("ModiconModbus.WaitSilenceOnError", 0);
    host_->ParameterChanged("ModiconModbus.WaitSilenceOnError");
    EXPECT_FALSE(host_->Framing()->WaitSilenceOnError());
    store.SetFlag("ModiconModbus.EnableErrorHistory", 1);
    host_->ParameterChanged("ModiconModbus.EnableErrorHistory");
    EXPECT_TRUE(log_.globals()->IsErrorHistoryEnabled());
    store.SetFlag("ModiconModbus.EnableErrorHistory", 0);
    host_->ParameterChanged("ModiconModbus.EnableErrorHistory");
    EXPECT_FALSE(log_.globals()->IsErrorHistoryEnabled());
    // A mode that does not exist destroys the framing layer.
    store.SetFlag("ModiconModbus.ModbusMode", 3);
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.ModbusMode"), ZE_UNEXPECTED);
    EXPECT_TRUE(log_.Contains("ERROR: invalid Modbus Mode 3!", "DRIVER"));
    EXPECT_TRUE(log_.Contains("Destroying ModbusLayer...", "DRIVER"));
    EXPECT_FALSE(host_->Framing());
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 1, 0, v), ZE_UNEXPECTED);
    EXPECT_TRUE(log_.Contains("Internal Pointer Error - please contact the Varnex support!", "DRIVER"));
    hvRelease(v);
}

TEST_F(ModbusHostTest, TheErrorHistoryKeepsTheFiftyNewestAndEmptiesWhenRead)
{
    Make({{"ModiconModbus.EnableErrorHistory", 1}});
    // Sixty errors with classes 1 to 7; keeping the fifty newest drops errors 0 to 9, so the
    // oldest left is error 10.
    for (int i = 0; i < 60; ++i)
        ReportError(host_, false, i % 7 + 1, "error %d", i);
    HVALUE v = hvCreate();
    IORequest history{};
    history.version = 6;
    history.service = ZSVC_READ_BLOCK;
    history.count = history.blockSize = 2;
    // N2 9998 is the error history tag; slave and address are left at zero.
    history.n2 = 9998;
    ASSERT_EQ(host_->Read(&history, v), ZS_OK);
    ASSERT_EQ(hvListCount(v), 50u);
    uintptr_t pos = 0;
    HVALUE first = hvListFirst(v, &pos);
    const char* text = nullptr;
    hvGetElemStr(first, 1, &text);
    EXPECT_STREQ(text, "error 10");
    // The entry carries a wall-clock time in seconds, not zero.
    EXPECT_GT(hvGetTimestamp(first), 1e9);
    // Reading the history empties it, so a second read gets an empty list.
    ASSERT_EQ(host_->Read(&history, v), ZS_OK);
    EXPECT_EQ(hvListCount(v), 0u);
    hvRelease(v);
}

TEST_F(ModbusHostTest, ATimeOutOverASerialLineDoesNotResetTheConnection)
{
    Make({{"ModiconModbus.EnableReconnectAfterTimeout", 1}});
    // With no responder the request times out, yet over a serial line the reconnect-after-timeout
    // option resets nothing.
    host_->answer = nullptr;
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 1, 0, v), ZE_TIMEOUT);
    EXPECT_EQ(Count("-> Reseting connection due to TIMEOUT..."), 0u);
    hvRelease(v);
}

// A frame that does not go out (the device is gone, say) leaves a connection error in the
// history, for a read as for a broadcast write; a request that went out and timed out
// reports its time-out alone.
TEST_F(ModbusHostTest, AFrameThatIsNotSentIsAConnectionError)
{
    Make({{"ModiconModbus.EnableErrorHistory", 1}, {"ModiconModbus.Olderaddr", 0}});
    const std::string sendError = "4 Connection error sending frame (HR = 0x80004005)!";
    HVALUE v = hvCreate();
    // Sends now fail, so no request reaches the responder.
    host_->layer->sendResult = false;
    EXPECT_EQ(Read(1, 1, 0, v), ZE_FAIL);
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{sendError});
    IORequest broadcast{};
    broadcast.version = 6;
    broadcast.service = ZSVC_WRITE_VALUE;
    broadcast.count = broadcast.blockSize = 1;
    // Slave 0 makes this a broadcast write, which expects no reply yet still logs the send error.
    broadcast.n1 = 0, broadcast.n2 = 1, broadcast.n4 = 0;
    hvSetU32(v, 5);
    EXPECT_EQ(host_->Write(&broadcast, v), ZE_FAIL);
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{sendError});

    host_->layer->sendResult = true;
    host_->answer = nullptr;
    EXPECT_EQ(Read(1, 1, 0, v), ZE_TIMEOUT);
    // A request that went out and got no answer leaves only the time-out, with class 1, and no
    // connection error.
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{"1 TIMEOUT ERROR: slave device does not respond!"});
    hvRelease(v);
}

TEST_F(ModbusHostTest, ModbusTcpFramingOverASerialLineWorksWithAWarning)
{
    // Mode 2 selects ModbusTCP framing, which the host accepts over the serial layer with a
    // warning.
    Make({}, 2);
    EXPECT_TRUE(log_.Contains("Selected ModbusTCP protocol!", "DRIVER"));
    EXPECT_TRUE(log_.Contains("Warning: ModbusTCP protocol used without Ethernet Layer!", "DRIVER"));
    // The reply echoes the transaction id from the request's first two bytes, then protocol 0,
    // length 5, unit 1, function 3, byte count 2 and the register 0x002A, which is 42; there is no
    // CRC in this framing.
    host_->answer = [](const Bytes& frame) { return Bytes{frame[0], frame[1], 0, 0, 0, 5, 1, 3, 2, 0x00, 0x2A}; };
    HVALUE v = hvCreate();
    ASSERT_EQ(Read(1, 1, 0, v), ZS_OK);
    uint32_t x = 0;
    hvGetElemU32(v, 0, &x);
    EXPECT_EQ(x, 42u);
    hvRelease(v);
}

TEST_F(ModbusHostTest, RawBlocksComeFromTheParseBlob)
{
    Make({});
    // Slave 1, function 3, address 10: with count 3 the frame is 01 03 00 0A 00 03 plus CRC, and
    // each register comes back as 7.
    auto* blob = new SParseBlob(1, 3, 10);
    IORequest r{};
    r.version = 6;
    r.service = ZSVC_READ_BLOCK;
    r.count = r.blockSize = 3;
    r.parseBlob = blob;
    HVALUE v = hvCreate();
    ASSERT_EQ(host_->Read(&r, v), ZS_OK);
    EXPECT_EQ(hvGetType(v), HV_U16 | HV_ARRAY);
    EXPECT_STREQ(ztrace::ValueText(v, ztrace::kNoPrefix | ztrace::kShortArrays).c_str(), "{7,7,7}");
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.back(), WithCrc({0x01, 0x03, 0x00, 0x0A, 0x00, 0x03}));
    blob->Release();
    hvRelease(v);
}

// The area registry of a host: areas by key, in the order they were asked for.
struct Registry : IIOAreaRegistry {
    // Each area is its key bytes with the maxSize it was asked for; the area number is its
    // position counting from 1.
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> areas;
    int32_t QueryInterface(const ZGUID&, void**) override { return ZE_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t GetArea(const void* key, uint32_t size, uint32_t maxSize, uint32_t* area) override
    {
        areas.emplace_back(
            std::vector<uint8_t>(static_cast<const uint8_t*>(key), static_cast<const uint8_t*>(key) + size), maxSize);
        *area = static_cast<uint32_t>(areas.size());
        return ZS_OK;
    }
    int32_t GetAreaKey(uint32_t area, void* key, uint32_t size) override
    {
        // Area 0, an area past the end or a key buffer of another size is refused.
        if (area == 0 || area > areas.size() || size != areas[area - 1].first.size())
            return ZE_FAIL;
        std::memcpy(key, areas[area - 1].first.data(), size);
        return ZS_OK;
    }
};

TEST_F(ModbusHostTest, NormalisationMakesAreasOfTheRightSize)
{
    factory_ = static_cast<CModbusFactory*>(CreateModbusDriver(nullptr));
    HVALUE settings = hvCreate();
    factory_->SetSettingsHandle(settings); // the defaults: seven operations
    Registry registry;
    IORequest word{};
    word.n1 = 2;
    word.n2 = 1;
    word.n4 = 40;
    NormalizeResult result{};
    ASSERT_EQ(factory_->Normalize(&word, &registry, &result), ZS_OK);
    EXPECT_EQ(result.address, 40u);
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(result.castCode, 1u);
    ASSERT_EQ(registry.areas.size(), 1u);
    // The key holds slave 2 and function code 3, each as two bytes; 125 registers is the most one
    // Modbus read of registers may return.
    EXPECT_EQ(registry.areas[0].first, (std::vector<uint8_t>{2, 0, 3, 0}));
    EXPECT_EQ(registry.areas[0].second, 125u);
    IORequest coil = word;
    coil.n2 = 6;
    ASSERT_EQ(factory_->Normalize(&coil, &registry, &result), ZS_OK);
    // A bit operation gets an area of 2000, the most coils one Modbus read may return, and a count
    // of 0.
    EXPECT_EQ(registry.areas[1].second, 2000u);
    EXPECT_EQ(result.count, 0u);
    // Back from the area: a raw block tag of the slave and function.
    TagParseRecord record{};
    // Address 45 of area 1 gives back slave 2, function 3 and address 45 with a parse blob, which
    // the caller must release.
    ASSERT_EQ(factory_->UnnormalizeAddress(45, 1, &registry, &record), ZS_OK);
    EXPECT_EQ(+record.n1, 2);
    EXPECT_EQ(+record.n3, 3);
    EXPECT_EQ(+record.n4, 45);
    ASSERT_NE(+record.parseBlob, nullptr);
    record.parseBlob->Release();
    // A tiny PDU leaves no room for registers.
    factory_->Store().SetFlag("ModiconModbus.EnCustomizeMaxPDUSize", 1);
    factory_->Store().SetFlag("ModiconModbus.MaxPDUSize", 5);
    EXPECT_EQ(factory_->Normalize(&word, &registry, &result), ZE_NOT_HANDLED);
    hvRelease(settings);
}

TEST_F(ModbusHostTest, TheModbusCastReadsTheOperationFromTheCode)
{
    factory_ = static_cast<CModbusFactory*>(CreateModbusDriver(nullptr));
    HVALUE settings = hvCreate();
    factory_->SetSettingsHandle(settings);
    Registry registry;
    IORequest word{};
    word.n1 = 1;
    word.n2 = 5;
    NormalizeResult result{};
    ASSERT_EQ(factory_->NormalizeAddress(&word, &registry, &result), ZS_OK); // loads the operations
    HVALUE raw = hvCreate();
    hvMakeArray(raw, HV_U16, 4);
    // As big-endian floats, 3F80 0000 is 1 and C020 0000 is -2.5; the odd words stay zero.
    hvSetElemU16(raw, 0, 0x3F80);
    hvSetElemU16(raw, 2, 0xC020);
    HVALUE value = hvCreate();
    ASSERT_EQ(factory_->CastAfterRead(raw, 4, 2, 5, value), ZS_OK);
    EXPECT_STREQ(ztrace::ValueText(value, ztrace::kNoPrefix | ztrace::kShortArrays).c_str(), "{1,-2.5}");
    // Code 77 names no loaded operation, so the cast fails.
    EXPECT_NE(factory_->CastAfterRead(raw, 4, 2, 77, value), ZS_OK);
    hvRelease(raw);
    hvRelease(value);
    hvRelease(settings);
}

// A browser that records what it is given.
struct Browser : IIOTagBrowser {
    std::vector<std::string> items;
    std::vector<uint32_t> access;
    int32_t QueryInterface(const ZGUID&, void**) override { return ZE_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Returning itself as the child keeps nested items in the same flat lists.
    int32_t AddItem(const BrowserItem* item, IIOTagBrowser** child) override
    {
        std::wstring name = item->displayName;
        // Each wide character is narrowed one by one, which keeps ASCII names as they are.
        items.emplace_back(name.begin(), name.end());
        access.push_back(item->access);
        if (child != nullptr)
            *child = this;
        return ZS_OK;
    }
};

TEST_F(ModbusHostTest, TheTagBrowserListsTheOperations)
{
    factory_ = static_cast<CModbusFactory*>(CreateModbusDriver(nullptr));
    HVALUE settings = hvCreate();
    factory_->SetSettingsHandle(settings);
    Browser browser;
    ASSERT_EQ(factory_->ImportDriverTags(&browser), ZS_OK);
    EXPECT_EQ(browser.items, (std::vector<std::string>{"Op1<word>", "Op2<dword>", "Op3<int16>", "Op4<int32>",
                                                       "Op5<float>", "Op6<bit>", "Op7<bit>"}));
    // The last default operation, Op7, is read-only, while Op1 carries no access flags.
    EXPECT_EQ(browser.access.back(), ZACCESS_NOT_WRITABLE);
    EXPECT_EQ(browser.access.front(), 0u);
    hvRelease(settings);
}

TEST_F(ModbusHostTest, OnlySequenceOfEventsTagsMayBeScanned)
{
    Make({});
    factory_ = static_cast<CModbusFactory*>(CreateModbusDriver(nullptr));
    HVALUE settings = hvCreate();
    // The factory gets the host's settings, so it sees kHostOperations, where operation 9 reads
    // sequence-of-events data.
    host_->Store().SaveToSettings(settings);
    factory_->SetSettingsHandle(settings);
    IORequest soe{};
    soe.n1 = 4;
    soe.n2 = 9;
    EXPECT_EQ(factory_->CanAdvise(&soe), 1);
    soe.n2 = 1;
    EXPECT_EQ(factory_->CanAdvise(&soe), 0);
    // Slave 0xFFFF is refused even for the sequence-of-events operation.
    soe.n1 = 0xFFFF;
    EXPECT_EQ(factory_->CanAdvise(&soe), 0);
    hvRelease(settings);
}

TEST(ModbusDriverObject, AnInvalidModbusModeFailsTheStart)
{
    LogCapture log;
    IIODriverInstance* driver = nullptr;
    CIOFactory* factory = CreateModbusDriver(nullptr);
    driver = factory;
    HVALUE settings = hvCreate();
    driver->SetSettingsHandle(settings);
    // Mode 3 is invalid; the I/O type None needs no device, and logging goes to a file so the
    // errors can be read back.
    factory->Store().SetFlag("ModiconModbus.ModbusMode", 3);
    factory->Store().SetText("IO.Type", "None");
    factory->Store().SetNumber("IO.Log.Enable", 1);
    factory->Store().SetText("IO.Log.Filename", log.path().c_str());
    factory->Store().SaveToSettings(settings);
    // The failed start returns ZE_OUTOFMEMORY, leaves the driver not started and logs the
    // initialisation error with code 0x8000FFFF.
    EXPECT_EQ(driver->StartComm(0, 0, 0, 0), ZE_OUTOFMEMORY);
    EXPECT_FALSE(factory->IsStarted());
    std::string text = ReadFile(log.path());
    EXPECT_NE(text.find("ERROR: invalid Modbus Mode 3!"), std::string::npos);
    EXPECT_NE(text.find("Modbus Host Initialization failed(0x8000FFFF)!"), std::string::npos);
    driver->Release();
    hvRelease(settings);
}

} // namespace
