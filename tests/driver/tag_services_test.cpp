// Tag services of the driver object with a test host: start and stop, request records of
// every version, validation, dispatch, traces, normalisation and the library casts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/io_factory.h"
#include "log/trace_text.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "support/trace_prefix.h"
#include "support/wait_until.h"

using namespace testing_support;

namespace {

// A trace line with its elapsed-time prefix, then start, any value text, and end.
bool IsTraceLine(const std::string& line, const std::string& arrow, const std::string& start, const std::string& end)
{
    // The prefix parse must succeed with the expected arrow. The rest must then start with `start`
    // and end with `end`, and whatever lies between is not checked. The size check keeps `start`
    // and `end` from overlapping, which the two compares alone would allow.
    testing_support::TracePrefix prefix;
    if (!testing_support::ParseTracePrefix(line, prefix) || prefix.arrow != arrow)
        return false;
    const std::string rest = line.substr(prefix.length);
    return rest.size() >= start.size() + end.size() && rest.compare(0, start.size(), start) == 0 &&
           rest.compare(rest.size() - end.size(), end.size(), end) == 0;
}

// A host that records the services it was asked for.
class RecordingHost : public TestHost {
public:
    using TestHost::TestHost;
    // The services asked for, in call order.
    std::vector<std::string> calls;
    // A copy of the last request given to Read or Write. MaskWrite does not set it.
    IORequest lastRequest{};
    int32_t answer = ZS_OK;
    // Always puts 42 into the value and returns `answer`, so tests can set the result a request
    // sees.
    int32_t Read(IORequest* r, HVALUE v) override
    {
        calls.push_back("Read");
        lastRequest = *r;
        hvSetI32(v, 42);
        return answer;
    }
    int32_t Write(IORequest* r, HVALUE) override
    {
        calls.push_back("Write");
        lastRequest = *r;
        return answer;
    }
    // Records the call, then leaves the masked write to TestHost::MaskWrite.
    int32_t MaskWrite(IORequest* r, HVALUE v) override
    {
        calls.push_back("MaskWrite");
        return TestHost::MaskWrite(r, v);
    }
};

// A driver object whose CreateHost counts its calls and can be made to fail. `validate` and
// `normalize`, when set, replace the base class's address checks.
class TestFactory final : public CIOFactory {
public:
    explicit TestFactory(CIOGlobals* globals) : CIOFactory(globals) {}
    RecordingHost* host = nullptr;
    int creations = 0;
    bool failCreation = false;
    std::function<int32_t(TagParseRecord*)> validate;
    std::function<int32_t(IORequest*, NormalizeResult*)> normalize;

    CIOHost* CreateHost(uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        ++creations;
        // Returning null here makes StartComm answer ZE_OUTOFMEMORY and leave the driver stopped.
        if (failCreation)
            return nullptr;
        host = new RecordingHost(Globals(), SettingsHandle());
        std::string type;
        host->Store().GetText("IO.Type", "", type);
        // Any type but Serial keeps the host's own channel choice. An unknown type such as
        // "Carrier pigeon" then makes going online fail.
        if (type != "Serial")
            return host; // the library's own choice of channel
        host->createLayer = [this](CPhysicalLayer** layer) {
            auto* scripted = new ScriptedLayer(Globals(), host, host->Store());
            // `lastLayer` keeps the ScriptedLayer so tests can reach its connect gate and state.
            host->lastLayer = scripted;
            return StartPhysicalLayer(scripted, layer);
        };
        return host;
    }
    int32_t ValidateAddress(TagParseRecord* record) override
    {
        return validate ? validate(record) : CIOFactory::ValidateAddress(record);
    }
    int32_t NormalizeAddress(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) override
    {
        return normalize ? normalize(request, result) : CIOFactory::NormalizeAddress(request, areas, result);
    }

private:
    ~TestFactory() override = default;
};

class TagServicesTest : public ::testing::Test {
protected:
    // Settings for a serial host with recovery enabled. The driver is not started here: each test
    // calls StartComm after changing what it needs.
    void SetUp() override
    {
        factory_ = new TestFactory(log_.globals());
        settings_ = hvCreate();
        CConfigData store(log_.globals());
        store.SetText("IO.Type", "Serial");
        store.SetNumber("IO.RecoverEnable", 1);
        log_.KeepLogging(store);
        store.SaveToSettings(settings_);
        factory_->SetSettingsHandle(settings_);
        value_ = hvCreate();
    }
    void TearDown() override
    {
        factory_->Release();
        hvRelease(settings_);
        hvRelease(value_);
    }
    // Changes the factory's store and saves it into `settings_`, so the next StartComm sees the
    // change.
    void SetParameter(const char* name, uint32_t number)
    {
        factory_->Store().SetNumber(name, number);
        factory_->Store().SaveToSettings(settings_);
    }
    void SetParameter(const char* name, const char* text)
    {
        factory_->Store().SetText(name, text);
        factory_->Store().SaveToSettings(settings_);
    }
    // Builds a version 6 single-value request. Its flags are 0, so IO validates the address itself
    // unless a test sets ZREQ_FLAG_VALIDATED.
    IORequest Request(uint16_t service, uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4)
    {
        IORequest r{};
        r.version = 6;
        r.service = service;
        r.count = 1;
        r.blockSize = 1;
        r.n1 = n1;
        r.n2 = n2;
        r.n3 = n3;
        r.n4 = n4;
        return r;
    }
    std::vector<std::string> Tag() const { return log_.Messages("TAG"); }

    LogCapture log_;
    TestFactory* factory_ = nullptr;
    HVALUE settings_ = 0;
    HVALUE value_ = 0;
};

// A second StartComm while started first stops the first communication with the new arguments,
// then starts again, and creates a second host. The fourth argument 0x10008 appears in the log as
// 8. A second StopComm answers ZS_FALSE.
TEST_F(TagServicesTest, StartingTwiceStopsTheFirstCommunicationFirst)
{
    ASSERT_EQ(factory_->StartComm(1, 2, 3, 4), ZS_OK);
    ASSERT_EQ(factory_->StartComm(5, 6, 7, 0x10008), ZS_OK);
    int firstStart = log_.IndexOf("drvStartComm(1,2,3,4)", "DRIVER");
    int stop = log_.IndexOf("drvStopComm(5,6,7,8)", "DRIVER");
    int secondStart = log_.IndexOf("drvStartComm(5,6,7,8)", "DRIVER");
    EXPECT_GE(firstStart, 0);
    EXPECT_GT(stop, firstStart);
    EXPECT_GT(secondStart, stop);
    EXPECT_EQ(factory_->creations, 2);
    EXPECT_TRUE(factory_->Host()->IsOnline());
    EXPECT_EQ(factory_->StopComm(0, 0, 0, 0), ZS_OK);
    EXPECT_EQ(factory_->StopComm(0, 0, 0, 0), ZS_FALSE);
}

// When creating the host fails, or going online fails, StartComm returns the error and logs a
// stop. Later requests then get ZE_NOT_STARTED.
TEST_F(TagServicesTest, AFailedHostCreationOrGoOnlineLeavesTheDriverStopped)
{
    factory_->failCreation = true;
    EXPECT_EQ(factory_->StartComm(0, 0, 0, 0), ZE_OUTOFMEMORY);
    EXPECT_FALSE(factory_->IsStarted());
    factory_->failCreation = false;
    SetParameter("IO.Type", "Carrier pigeon");
    factory_->Store().SaveToSettings(settings_);
    EXPECT_EQ(factory_->StartComm(0, 0, 0, 0), ZE_FAIL);
    EXPECT_FALSE(factory_->IsStarted());
    EXPECT_TRUE(log_.Contains("Failed do create I/O Interface (hr = 80004005)", "DRIVER"));
    EXPECT_TRUE(log_.Contains("drvStopComm(0,0,0,0)", "DRIVER"));
    IORequest r = Request(ZSVC_READ_VALUE, 1, 1, 0, 1);
    EXPECT_EQ(factory_->IO(&r, value_), ZE_NOT_STARTED);
}

// With IO.StartOffline the host starts offline and logs its configuration. GoOnline(true) then
// brings it online, and a second GoOnline fails because the host is already online.
TEST_F(TagServicesTest, StartingOfflineWritesTheConfigurationAndOnlineWithForce)
{
    SetParameter("IO.StartOffline", 1);
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    EXPECT_TRUE(log_.Contains("I/O Interface not activated, the driver is OFFLINE!!!", "DRIVER"));
    EXPECT_GE(log_.IndexOf("  - IO.StartOffline = 1", "DRIVER"), 0);
    CIOHost* host = factory_->Host();
    EXPECT_FALSE(host->IsOnline());
    EXPECT_EQ(host->GoOnline(true), ZS_OK);
    EXPECT_TRUE(host->IsOnline());
    EXPECT_EQ(host->GoOnline(true), ZE_FAIL); // already online
    EXPECT_EQ(host->GoOffline(), ZS_OK);
    EXPECT_FALSE(host->IsOnline());
}

// The type "n" selects NONE: StartComm succeeds, but the host stays offline.
TEST_F(TagServicesTest, TypeNoneStaysOfflineWithoutFailing)
{
    SetParameter("IO.Type", "n");
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    EXPECT_TRUE(log_.Contains("I/O Interface was configured as 'NONE', the driver is OFFLINE!!!", "DRIVER"));
    EXPECT_FALSE(factory_->Host()->IsOnline());
}

// Old records, given as byte images: which packing is read and what the request becomes.
// Packed: masks at 18 and 22, extra bytes at 26 and 27, value at 28, a version 2 status at 32.
// Aligned: value at 32, a version 2 status at 36, masks and extra bytes zero.
TEST_F(TagServicesTest, RecordsOfOldVersionsAreConverted)
{
    // Each 40-byte image holds version and service at 0 and 2, count 1 at 4, the block size at 8,
    // and n1 to n4 as 1, 2, 3, 4 at 10 to 16. Words then fill the fields of the case.
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    // The caller's status value, placed in the record where a case says.
    HVALUE callerStatus = hvCreate();
    ASSERT_TRUE(hvSetI32(callerStatus, 7));
    struct Record {
        uint16_t version;
        uint16_t service;
        uint16_t blockSize;
        std::vector<std::pair<size_t, uint32_t>> words; // 32-bit words at offsets, written in this order
        size_t statusAt;                                // offset of the caller's status value, 0 for none
    };
    struct Seen {
        int32_t result;
        const char* call;
        uint16_t service;
        uint32_t andMask, orMask;
        uint8_t extra1, extra2;
        uint32_t value;
        bool callerStatus; // the call gets the caller's status value, else one made for it
    };
    struct Case {
        const char* name;
        Record in;
        Seen out;
    };
    constexpr uint16_t kRead = ZSVC_READ_VALUE, kWrite = ZSVC_WRITE_VALUE, kMask = ZSVC_MASK_WRITE_VALUE;
    // Traced for the first case on a little-endian machine: 0x00FF at 18 and 0x0F00 at 22 become
    // the masks. 0x3412 at 26 puts 0x12 and 0x34 in the two extra bytes, and 0xABCD at 28 becomes
    // the value. In "packed read of a block", 0x01000000 at 26 leaves the extra bytes zero and
    // puts 0x100 at 28.
    const Case cases[] = {
        {"masked version 1 is packed",
         {1, kMask, 1, {{18, 0x00FF}, {22, 0x0F00}, {26, 0x3412}, {28, 0xABCD}}, 0},
         {ZS_OK, "MaskWrite", kMask, 0x00FF, 0x0F00, 0x12, 0x34, 0xABCD, false}},
        {"version 2 with both packings set",
         {2, kWrite, 1, {{18, 0x1}, {24, 0x2}}, 0},
         {ZE_FAIL, "", 0, 0, 0, 0, 0, 0, false}},
        {"packed read of a block",
         {0, kRead, 3, {{26, 0x01000000}}, 0},
         {ZS_OK, "Read", ZSVC_READ_BLOCK, 0, 0, 0, 0, 0x100, false}},
        {"aligned read stays a value",
         {0, kRead, 3, {{32, 0xABCD}}, 0},
         {ZS_OK, "Read", kRead, 0, 0, 0, 0, 0xABCD, false}},
        {"packed version 2 takes its status at 32",
         {2, kWrite, 1, {{28, 0xABCD}}, 32},
         {ZS_OK, "Write", kWrite, 0, 0, 0, 0, 0xABCD, true}},
        {"aligned version 2 takes its status at 36",
         {2, kRead, 1, {{32, 0xABCD}}, 36},
         {ZS_OK, "Read", kRead, 0, 0, 0, 0, 0xABCD, true}},
        {"version 1 has no status",
         {1, kRead, 1, {{32, 0xABCD}}, 36},
         {ZS_OK, "Read", kRead, 0, 0, 0, 0, 0xABCD, false}},
    };
    for (const Case& c : cases) {
        // Aligned to 8 and zeroed, so each field a case does not write reads as 0.
        alignas(8) uint8_t image[40] = {};
        auto put16 = [&](size_t at, uint16_t x) { std::memcpy(image + at, &x, 2); };
        put16(0, c.in.version);
        put16(2, c.in.service);
        put16(4, 1);
        put16(8, c.in.blockSize);
        put16(10, 1);
        put16(12, 2);
        put16(14, 3);
        put16(16, 4);
        for (auto [at, word] : c.in.words)
            std::memcpy(image + at, &word, 4);
        if (c.in.statusAt != 0)
            std::memcpy(image + c.in.statusAt, &callerStatus, sizeof callerStatus);
        factory_->host->calls.clear();
        factory_->host->lastRequest = IORequest{};
        int32_t result = factory_->IO(reinterpret_cast<IORequest*>(image), value_);
        EXPECT_EQ(result, c.out.result) << c.name;
        // A refused record must fail before any host call.
        if (Z_FAILED(c.out.result)) {
            EXPECT_TRUE(factory_->host->calls.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(factory_->host->calls.empty()) << c.name;
        EXPECT_EQ(factory_->host->calls[0], c.out.call) << c.name;
        const IORequest& seen = factory_->host->lastRequest;
        EXPECT_EQ(seen.service, c.out.service) << c.name;
        // Whatever its old version, the record reaches the host converted to version 6, with n4
        // kept at 4.
        EXPECT_EQ(seen.version, 6) << c.name;
        EXPECT_EQ(seen.n4, 4) << c.name;
        EXPECT_EQ(seen.andMask, c.out.andMask) << c.name;
        EXPECT_EQ(seen.orMask, c.out.orMask) << c.name;
        EXPECT_EQ(seen.extra1, c.out.extra1) << c.name;
        EXPECT_EQ(seen.extra2, c.out.extra2) << c.name;
        EXPECT_EQ(seen.value, c.out.value) << c.name;
        if (c.out.callerStatus) {
            EXPECT_EQ(seen.status, callerStatus) << c.name;
        } else {
            // A status value exists for the call although the old record had none.
            EXPECT_NE(seen.status, 0u) << c.name;
            EXPECT_NE(seen.status, callerStatus) << c.name;
        }
        // The caller's status value stays the caller's: the call does not release it.
        int32_t kept = 0;
        EXPECT_TRUE(hvGetI32(callerStatus, &kept)) << c.name;
        EXPECT_EQ(kept, 7) << c.name;
    }
    hvRelease(callerStatus);
}

// A request with an item name is refused with ZE_FORM_NOT_SUPPORTED before reaching the host. Once
// flagged as validated, the same request is served.
TEST_F(TagServicesTest, NamedTagsAndBlobsAreRefusedUnlessAlreadyValidated)
{
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    IORequest r = Request(ZSVC_READ_VALUE, 1, 1, 0, 1);
    r.item = L"Some.Tag";
    EXPECT_EQ(factory_->IO(&r, value_), ZE_FORM_NOT_SUPPORTED);
    EXPECT_TRUE(factory_->host->calls.empty());
    r.flags = ZREQ_FLAG_VALIDATED;
    EXPECT_EQ(factory_->IO(&r, value_), ZS_OK);
    EXPECT_EQ(factory_->host->calls.size(), 1u);
}

// The validation hook refuses n2 99 and rewrites n2 7 to 8 with flags 3. The rewrite is seen both
// by the host and in the caller's own request. Each validation logs either the address unchanged,
// the new address, or the error code.
TEST_F(TagServicesTest, ValidationLogsAndMayRewriteTheAddress)
{
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    factory_->validate = [](TagParseRecord* p) {
        if (p->n2 == 99)
            return ZE_INVALID_ADDRESS;
        if (p->n2 == 7) {
            p->n2 = 8;
            p->tagFlags = 3;
        }
        return ZS_OK;
    };
    IORequest same = Request(ZSVC_READ_VALUE, 1, 2, 3, 4);
    EXPECT_EQ(factory_->IO(&same, value_), ZS_OK);
    IORequest rewritten = Request(ZSVC_READ_VALUE, 1, 7, 0, 1);
    EXPECT_EQ(factory_->IO(&rewritten, value_), ZS_OK);
    EXPECT_EQ(factory_->host->lastRequest.n2, 8);
    EXPECT_EQ(rewritten.n2, 8);
    IORequest bad = Request(ZSVC_READ_BLOCK, 1, 99, 0, 1);
    // The block size 5 shows in the log as "[5]" after the address.
    bad.blockSize = 5;
    EXPECT_EQ(factory_->IO(&bad, value_), ZE_INVALID_ADDRESS);
    std::vector<std::string> tag = Tag();
    EXPECT_NE(std::find(tag.begin(), tag.end(), "Tag(1.2.3.4).Validate = SUCCESS (type=10;flags=0)"), tag.end());
    EXPECT_NE(std::find(tag.begin(), tag.end(), "Tag(1.7.0.1).Validate = Tag(1.8.0.1) (type=10;flags=3)"), tag.end());
    EXPECT_NE(std::find(tag.begin(), tag.end(), "Tag(1.99.0.1[5]).Validate = ERROR (8004E009)"), tag.end());
}

// Each request writes exactly one TAG line: "<==" for the read with the 42 RecordingHost gave it,
// and "==>" for the write with its value 7 and the error it met.
TEST_F(TagServicesTest, EachRequestWritesOneTraceLine)
{
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    IORequest read = Request(ZSVC_READ_VALUE, 1, 2, 3, 4);
    read.flags = ZREQ_FLAG_VALIDATED;
    ASSERT_EQ(factory_->IO(&read, value_), ZS_OK);
    IORequest write = Request(ZSVC_WRITE_VALUE, 1, 2, 3, 5);
    write.flags = ZREQ_FLAG_VALIDATED;
    hvSetU32(value_, 7);
    // The host answers the write with ZE_TIMEOUT, and IO passes that result through.
    factory_->host->answer = ZE_TIMEOUT;
    ASSERT_EQ(factory_->IO(&write, value_), ZE_TIMEOUT);
    std::vector<std::string> tag = Tag();
    ASSERT_EQ(tag.size(), 2u);
    EXPECT_TRUE(IsTraceLine(tag[0], "<==", "Tag(1.2.3.4).ReadValue = (", ") 42")) << tag[0];
    EXPECT_TRUE(IsTraceLine(tag[1], "==>", "Tag(1.2.3.5).WriteValue (", ") 7 = ERROR (hr=8004E000)")) << tag[1];
}

// Requests with n1 0xFFFF go to the library's own tags and never reach the host. An unknown group
// or service gives ZE_NOTIMPL. A group the ScriptedLayer cannot serve gives ZE_FAIL, as does any
// layer group once the host is offline.
TEST_F(TagServicesTest, LibraryAddressesAreRoutedByN2AndN3)
{
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    struct Case {
        uint16_t service, n2, n3, n4;
        int32_t result;
    };
    const Case cases[] = {
        {ZSVC_READ_VALUE, 1, 0, 2, ZE_NOTIMPL}, // N2 must be 0
        {ZSVC_READ_VALUE, 0, 1, 0, ZE_NOTIMPL}, // N3 1 is nobody's
        {ZSVC_READ_VALUE, 0, 6, 0, ZE_NOTIMPL}, // nor 6
        {ZSVC_MASK_WRITE_VALUE, 0, 4, 0, ZE_NOTIMPL},
        {ZSVC_READ_VALUE, 0, 4, 0, ZE_FAIL},  // the layer has no Ethernet tags
        {ZSVC_WRITE_BLOCK, 0, 3, 1, ZE_FAIL}, // nor modem tags
    };
    for (const Case& c : cases) {
        IORequest r = Request(c.service, 0xFFFF, c.n2, c.n3, c.n4);
        r.flags = ZREQ_FLAG_VALIDATED;
        EXPECT_EQ(factory_->IO(&r, value_), c.result) << c.n2 << "." << c.n3 << "." << c.n4;
    }
    EXPECT_TRUE(factory_->host->calls.empty());
    factory_->Host()->GoOffline();
    IORequest offline = Request(ZSVC_READ_VALUE, 0xFFFF, 0, 4, 0);
    offline.flags = ZREQ_FLAG_VALIDATED;
    EXPECT_EQ(factory_->IO(&offline, value_), ZE_FAIL);
    // Service 77 is unknown even for an ordinary address: ZE_NOTIMPL.
    IORequest unknown = Request(77, 1, 1, 0, 1);
    unknown.flags = ZREQ_FLAG_VALIDATED;
    EXPECT_EQ(factory_->IO(&unknown, value_), ZE_NOTIMPL);
}

// A request that meets the connection thread's first connect: the ThreadSanitizer run selects
// it by this name.
using TagServicesConcurrentTest = TagServicesTest;

// A request made while the layer's first connect is still under way must wait for it. The connect
// gate holds the connect open, so the wait can be seen.
TEST_F(TagServicesConcurrentTest, TheFirstRequestWaitsForTheFirstConnection)
{
    // Starting offline lets the test replace createLayer before GoOnline makes the first layer.
    SetParameter("IO.StartOffline", 1);
    ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    RecordingHost* host = factory_->host;
    host->createLayer = [&](CPhysicalLayer** layer) {
        auto* scripted = new ScriptedLayer(log_.globals(), host, host->Store());
        scripted->CloseConnectGate();
        host->lastLayer = scripted;
        return StartPhysicalLayer(scripted, layer);
    };
    ASSERT_EQ(host->GoOnline(true), ZS_OK);
    ScriptedLayer* layer = host->lastLayer;
    std::atomic<bool> done{false};
    std::thread request([&] {
        IORequest r = Request(ZSVC_READ_VALUE, 1, 1, 0, 1);
        r.flags = ZREQ_FLAG_VALIDATED;
        factory_->IO(&r, value_);
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return layer->inConnect.load(); }));
    // After the layer is seen inside its connect, 100 ms gives a request that did not wait the
    // time to finish, so `done` would be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    layer->OpenConnectGate();
    request.join();
    EXPECT_TRUE(done);
    // The request finished only after the gate opened, and the layer ended connected.
    EXPECT_EQ(layer->State(), kStateConnected);
}

// Normalize with a null registry gives ZE_POINTER. The base class gives ZE_NOT_HANDLED and logs
// nothing. With the hook, each result or error is logged as one SUPERBLOCK line.
TEST_F(TagServicesTest, NormalizeLogsOnlyWhatTheDriverHandles)
{
    IORequest r = Request(ZSVC_READ_VALUE, 1, 2, 3, 4);
    NormalizeResult result{};
    struct Registry : IIOAreaRegistry {
        int32_t QueryInterface(const ZGUID&, void**) override { return ZE_NOINTERFACE; }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        // Every key maps to area 7.
        int32_t GetArea(const void*, uint32_t, uint32_t, uint32_t* area) override
        {
            *area = 7;
            return ZS_OK;
        }
        int32_t GetAreaKey(uint32_t, void*, uint32_t) override { return ZE_FAIL; }
    } registry;
    EXPECT_EQ(factory_->Normalize(&r, nullptr, &result), ZE_POINTER);
    EXPECT_EQ(factory_->Normalize(&r, &registry, &result), ZE_NOT_HANDLED);
    EXPECT_TRUE(log_.Messages("SUPERBLOCK").empty());
    factory_->normalize = [](IORequest*, NormalizeResult* o) {
        o->area = 7;
        o->address = 100;
        o->bit = 3;
        o->count = 2;
        o->castCode = 0x80010205;
        return ZS_OK;
    };
    EXPECT_EQ(factory_->Normalize(&r, &registry, &result), ZS_OK);
    // Only the area and address are set, and the log line shows only "Linear(1:5)".
    factory_->normalize = [](IORequest*, NormalizeResult* o) {
        o->area = 1;
        o->address = 5;
        return ZS_OK;
    };
    EXPECT_EQ(factory_->Normalize(&r, &registry, &result), ZS_OK);
    factory_->normalize = [](IORequest*, NormalizeResult*) { return ZE_UNEXPECTED; };
    EXPECT_EQ(factory_->Normalize(&r, &registry, &result), ZE_UNEXPECTED);
    EXPECT_EQ(log_.Messages("SUPERBLOCK"), (std::vector<std::string>{
                                               "Tag(1.2.3.4).Normalize = Linear(7:100).Bit3 (x2,80010205)",
                                               "Tag(1.2.3.4).Normalize = Linear(1:5)",
                                               "Tag(1.2.3.4).Normalize = ERROR (8000FFFF)",
                                           }));
}

// Builds a value of one element type from numbers.
HVALUE Array(uint8_t type, std::initializer_list<uint32_t> xs)
{
    HVALUE v = hvCreate();
    hvMakeArray(v, type, static_cast<uint16_t>(xs.size()));
    uint16_t i = 0;
    for (uint32_t x : xs)
        hvSetElemU32(v, i++, x);
    return v;
}

// Each cast turns raw units into the tag's value, and CastBeforeWrite turns that value back into
// the same units. For example, code 0x80010203 with size 2 reads bytes 34 12 FF FF as {4660,-1}:
// 0x1234 is 4660, and 0xFFFF read as a signed 16-bit number is -1.
TEST_F(TagServicesTest, LibraryCastsConvertBothWays)
{
    struct Case {
        uint32_t code;
        uint32_t size;
        uint8_t unitType;
        std::vector<uint32_t> units;
        const char* value; // the tag's value as text
    };
    // Each case gives the cast code, the element size, the unit type and units, and the value's
    // expected text.
    const Case cases[] = {
        {0x80000201, 0, HV_U8, {0xFF, 0x01}, "{-1,1}"},
        {0x80000605, 1, HV_U32, {0xFFFFFFFE}, "{-2}"},
        {0x80010203, 2, HV_U8, {0x34, 0x12, 0xFF, 0xFF}, "{4660,-1}"},
        {0x80020204, 2, HV_U8, {0x12, 0x34}, "{4660}"},
        {0x80010206, 4, HV_U8, {0x78, 0x56, 0x34, 0x12}, "{305419896}"},
        {0x80020406, 2, HV_U16, {0x1234, 0x5678}, "{305419896}"},
        {0x80010406, 2, HV_U16, {0x1234, 0x5678}, "{1450709556}"},
        {0x80020407, 2, HV_U16, {0x3F80, 0x0000}, "{1}"},
        {0x80000209, 3, HV_U8, {'a', 'b', 'c', 'x', 0, 0}, "{'abc','x'}"},
        {0x80020409, 2, HV_U16, {0x4142, 0x4300}, "{'ABC'}"},
    };
    for (const Case& c : cases) {
        HVALUE units = Array(c.unitType, {});
        // The empty array is made again with the case's length before its units are set.
        hvMakeArray(units, c.unitType, static_cast<uint16_t>(c.units.size()));
        for (size_t i = 0; i < c.units.size(); ++i)
            hvSetElemU32(units, static_cast<uint16_t>(i), c.units[i]);
        HVALUE value = hvCreate();
        uint32_t count = static_cast<uint32_t>(c.units.size());
        ASSERT_EQ(factory_->CastAfterRead(units, c.size, count, c.code, value), ZS_OK) << std::hex << c.code;
        EXPECT_STREQ(ztrace::ValueText(value, ztrace::kNoPrefix | ztrace::kShortArrays).c_str(), c.value)
            << std::hex << c.code;
        HVALUE back = hvCreate();
        // The write cast must give back units whose text equals the original's.
        ASSERT_EQ(factory_->CastBeforeWrite(value, c.size, count, c.code, back), ZS_OK) << std::hex << c.code;
        EXPECT_STREQ(ztrace::ValueText(back, ztrace::kNoPrefix | ztrace::kShortArrays).c_str(),
                     ztrace::ValueText(units, ztrace::kNoPrefix | ztrace::kShortArrays).c_str())
            << std::hex << c.code;
        hvRelease(units);
        hvRelease(value);
        hvRelease(back);
    }
}

// Casts whose size, count or code do not fit the source are refused with ZE_CAST_MISMATCH, and
// each refusal is logged with the size, count, code and source. The one success logs its result.
TEST_F(TagServicesTest, CastsThatDoNotFitAreRefusedAndLogged)
{
    HVALUE units = Array(HV_U8, {1, 2, 3});
    HVALUE value = hvCreate();
    struct Case {
        uint32_t code, size, count;
    };
    const Case cases[] = {
        {0x80000102, 2, 3}, // element-wise casts take size 0 or 1
        {0x80000102, 1, 2}, // count is not the source's element count
        {0x80010203, 2, 3}, // 3 units do not make whole elements
        {0x80010205, 2, 2}, // two bytes are no 32-bit element
        {0x80030203, 2, 2}, // no mode 3
    };
    for (const Case& c : cases) {
        int32_t status = factory_->CastAfterRead(units, c.size, c.count, c.code, value);
        EXPECT_EQ(status, ZE_CAST_MISMATCH) << std::hex << c.code;
    }
    // A null source gives ZE_POINTER and logs no line, so the log still holds exactly five.
    EXPECT_EQ(factory_->CastAfterRead(0, 1, 1, 0x80000102, value), ZE_POINTER);
    std::vector<std::string> lines = log_.Messages("SUPERBLOCK");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "CAST AFTER READ (2*3;80000102) {1,2,3} => FAILED (8004E003)");
    EXPECT_EQ(lines[4], "CAST AFTER READ (2*2;80030203) {1,2,3} => FAILED (8004E003)");
    // An element-wise cast with size 0 over 3 units succeeds, and its log line ends with the
    // result.
    ASSERT_EQ(factory_->CastAfterRead(units, 0, 3, 0x80000201, value), ZS_OK);
    EXPECT_EQ(log_.Messages("SUPERBLOCK").back(), "CAST AFTER READ (0*3;80000201) {1,2,3} => {1,2,3}");
    hvRelease(units);
    hvRelease(value);
}

} // namespace
