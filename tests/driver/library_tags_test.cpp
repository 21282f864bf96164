// The library's own tags through the driver object: validation, events, status, online,
// run-time configuration, parameters by name, the browser folders and the LOG status names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/io_factory.h"
#include "driver/library_tags.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "support/wait_until.h"

using namespace testing_support;

namespace {

// A test host that appends each name passed to ParameterChanged to `changed`, in call order, and
// answers ZS_OK. Tests use it to see which configuration names a write reached and in what order.
class NamesHost : public TestHost {
public:
    using TestHost::TestHost;
    std::vector<std::string> changed;
    int32_t ParameterChanged(const char* name) override
    {
        changed.emplace_back(name);
        return ZS_OK;
    }

protected:
    // The destructor is protected, so code outside the class hierarchy cannot delete a host
    // directly; the fixtures end a host with Release.
    ~NamesHost() override = default;
};

// A driver object whose hosts are NamesHost objects, each running on a ScriptedLayer rather than a
// real channel, so the library's own tags can be driven without hardware.
class LibraryFactory final : public CIOFactory {
public:
    explicit LibraryFactory(CIOGlobals* globals) : CIOFactory(globals) {}
    // Stays null until StartComm has made a host, and each CreateHost call overwrites it. Tests
    // reach the host through it to post events and read `changed`.
    NamesHost* host = nullptr;
    CIOHost* CreateHost(uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        host = new NamesHost(Globals(), SettingsHandle());
        // The lambda captures `this` and reads `host` when the layer is made, which is after the
        // assignment above, so the layer is tied to the host that was just created.
        host->createLayer = [this](CPhysicalLayer** layer) {
            return StartPhysicalLayer(new ScriptedLayer(Globals(), host, host->Store()), layer);
        };
        return host;
    }

private:
    ~LibraryFactory() override = default;
};

class LibraryTagsTest : public ::testing::Test {
protected:
    // Builds settings for a serial host with recovery enabled, then starts communication.
    // `offline` sets IO.StartOffline, so the host starts without going online. An ASSERT failure
    // here returns only from Start, not from the calling test.
    void Start(bool offline)
    {
        factory_ = new LibraryFactory(log_.globals());
        settings_ = hvCreate();
        CConfigData store(log_.globals());
        store.SetText("IO.Type", "Serial");
        store.SetNumber("IO.RecoverEnable", 1);
        store.SetFlag("IO.StartOffline", offline ? 1 : 0);
        log_.KeepLogging(store);
        store.SaveToSettings(settings_);
        factory_->SetSettingsHandle(settings_);
        // The store is saved into `settings_` before StartComm, because the host reads its
        // settings when it is created.
        ASSERT_EQ(factory_->StartComm(0, 0, 0, 0), ZS_OK);
    }
    // Each handle is checked first, so a test that failed before Start still tears down without
    // releasing an empty handle.
    void TearDown() override
    {
        if (factory_ != nullptr)
            factory_->Release();
        if (settings_ != 0)
            hvRelease(settings_);
        for (HVALUE v : values_)
            hvRelease(v);
    }
    // Every handle made here is kept in `values_` and released in TearDown, so tests never release
    // the values they pass to IO.
    HVALUE Value()
    {
        values_.push_back(hvCreate());
        return values_.back();
    }
    // Builds a version 6 request for a library tag. n1 is 0xFFFF, the value Validate puts on every
    // library tag. n3 picks the group: 3 for the modem tags and 4 for the Ethernet tags in these
    // tests. n4 picks the tag. count and blockSize are kept equal.
    IORequest Tag(uint16_t service, uint16_t n4, uint16_t count = 1, uint16_t n3 = 0)
    {
        IORequest r{};
        r.version = 6;
        r.service = service;
        r.count = r.blockSize = count;
        r.n1 = 0xFFFF;
        r.n3 = n3;
        r.n4 = n4;
        r.value = Value();
        r.status = Value();
        // Marked as validated, so IO takes the address as already checked.
        r.flags = ZREQ_FLAG_VALIDATED;
        return r;
    }
    std::string StatusText(const IORequest& r)
    {
        const char* s = nullptr;
        return hvGetStr(r.status, &s) && s != nullptr ? s : "<none>";
    }

    LogCapture log_;
    LibraryFactory* factory_ = nullptr;
    HVALUE settings_ = 0;
    std::vector<HVALUE> values_;
};

// Checks that validation by name fills in the numeric address, element count, type and access
// flags. Names are matched without regard to case, as "io.workonline" shows. Validation by number
// accepts or refuses a given address and count.
TEST_F(LibraryTagsTest, NamesAndNumbersAreValidated)
{
    Start(false);
    struct Case {
        const wchar_t* name;
        uint16_t n3, n4, count;
        uint8_t type;
        uint32_t flags;
    };
    // Each entry gives a name, then the n3, n4, element count, data type and access flags Validate
    // must produce for it.
    const Case names[] = {
        {L"io.workonline", 0, 4, 0, HV_I32, 0},
        {L"IO.ZolanEvent", 0, 1, 4, HV_HVAL, ZACCESS_NOT_WRITABLE},
        {L"IO.SetConfigurationParameters", 0, 3, 0, HV_HVAL, ZACCESS_NOT_READABLE},
        {L"IO.Ethernet.IPSwitch", 4, 1, 0, HV_HVAL, ZACCESS_NOT_READABLE},
        {L"IO.Serial.Baudrate", 0, 5, 0, HV_U32, 0},
        {L"IO.Log.Filename", 0, 5, 0, HV_STR, 0},
    };
    for (const Case& c : names) {
        TagParseRecord record{};
        ASSERT_EQ(factory_->Validate(nullptr, c.name, &record), ZS_OK);
        EXPECT_EQ(+record.n1, 0xFFFF);
        EXPECT_EQ(+record.n3, c.n3);
        EXPECT_EQ(+record.n4, c.n4);
        EXPECT_EQ(+record.elementCount, c.count);
        EXPECT_EQ(+record.dataType, c.type);
        EXPECT_EQ(+record.tagFlags, c.flags);
    }
    TagParseRecord unknown{};
    // A name the library does not know is refused with ZE_NOTIMPL rather than a plain failure.
    EXPECT_EQ(factory_->Validate(nullptr, L"IO.NoSuchTag", &unknown), ZE_NOTIMPL);
    struct Number {
        uint16_t n2, n3, n4, count;
        int32_t result;
    };
    // Traced by n4: the event block (1) needs exactly 4 elements, so count 0 fails. Online (4)
    // needs count 0, so count 3 fails. Configuration (3) takes 7 or 0. n4 9 is unknown. Any n2
    // other than 0 fails. Group 4, tag 0 is accepted.
    const Number numbers[] = {{0, 0, 1, 4, ZS_OK},   {0, 0, 1, 0, ZE_FAIL}, {0, 0, 4, 0, ZS_OK},
                              {0, 0, 4, 3, ZE_FAIL}, {0, 0, 3, 7, ZS_OK},   {0, 0, 3, 0, ZS_OK},
                              {0, 0, 9, 0, ZE_FAIL}, {1, 0, 4, 0, ZE_FAIL}, {0, 4, 0, 0, ZS_OK}};
    for (const Number& n : numbers) {
        TagParseRecord record{};
        record.n1 = 0xFFFF;
        record.n2 = n.n2, record.n3 = n.n3, record.n4 = n.n4, record.elementCount = n.count;
        EXPECT_EQ(factory_->Validate(nullptr, nullptr, &record), n.result) << n.n2 << "." << n.n3 << "." << n.n4;
    }
    EXPECT_NE(log_.IndexOf("Tag(0.0.0.0).Validate = Tag(65535.0.0.4) (type=5;flags=0)", "TAG"), -1);
}

// Reading the event block drains the queue. Each read returns the events posted since the previous
// read, in order and with their post times. The queue drops the oldest events beyond 100.
TEST_F(LibraryTagsTest, TheEventBlockEmptiesTheQueue)
{
    Start(false);
    // A block read of 4 elements, the only count the event tag accepts (see the count 3 read at
    // the end).
    IORequest r = Tag(ZSVC_READ_BLOCK, kTagEvents, 4);
    HVALUE v = Value();
    // The physical layer posts events of its own until it is connected: they are read first.
    bool connected = false;
    // Polling drains the layer's own start-up events, so the next read holds only the two events
    // posted below. Element 3 of each event is its text.
    ASSERT_TRUE(WaitUntil([&] {
        factory_->IO(&r, v);
        uintptr_t at = 0;
        for (HVALUE e = hvListFirst(v, &at); e != 0; e = hvListNext(v, &at)) {
            const char* t = nullptr;
            connected =
                connected || (hvGetElemStr(e, 3, &t) && t != nullptr && std::string(t) == "Physical layer connected!");
        }
        return connected;
    }));
    // The times read before and after posting bound the timestamp each event must carry, with 1 ms
    // of slack.
    const double before = hvGetCurrentTimeSeconds();
    // The text is formatted printf-style, so "first %d" with 1 arrives as "first 1".
    factory_->host->ReportEvent(1, 0, 42, "first %d", 1);
    factory_->host->ReportEvent(2, -1, 43, "second");
    const double after = hvGetCurrentTimeSeconds();
    ASSERT_GE(factory_->IO(&r, v), 0);
    std::vector<std::string> texts;
    std::vector<double> times;
    uintptr_t pos = 0;
    for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos)) {
        const char* t = nullptr;
        hvGetElemStr(e, 3, &t);
        texts.emplace_back(t != nullptr ? t : "");
        times.push_back(hvGetTimestamp(e));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first 1", "second"}));
    // Each event carries the time it was posted.
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_GE(times[i], before - 0.001) << texts[i];
        EXPECT_LE(times[i], after + 0.001) << texts[i];
    }
    // A second read right after the first returns an empty list, so reading removes the events it
    // returns.
    ASSERT_GE(factory_->IO(&r, v), 0);
    EXPECT_EQ(hvListCount(v), 0u);

    // The queue keeps the newest 100 events.
    for (int i = 1; i <= 101; ++i)
        factory_->host->ReportEvent(0, 0, i, "event %d", i);
    // 101 events posted to a queue of 100: "event 1" is dropped, and the oldest one left is "event
    // 2".
    ASSERT_GE(factory_->IO(&r, v), 0);
    ASSERT_EQ(hvListCount(v), 100u);
    uintptr_t first = 0;
    const char* oldest = nullptr;
    ASSERT_TRUE(hvGetElemStr(hvListFirst(v, &first), 3, &oldest));
    EXPECT_STREQ(oldest, "event 2");

    IORequest wrong = Tag(ZSVC_READ_BLOCK, kTagEvents, 3);
    // The event block with count 3 fails at IO as well as at Validate.
    EXPECT_EQ(factory_->IO(&wrong, v), ZE_FAIL);
}

// Starting offline, the online tag reads 0. Writing 1 to it brings the host online. The status tag
// is polled until it reads 2. Writing 0 takes the host offline, and the status then reads 0.
TEST_F(LibraryTagsTest, StatusAndOnlineWithStartOffline)
{
    Start(true);
    IORequest online = Tag(ZSVC_READ_VALUE, kTagOnline);
    ASSERT_EQ(factory_->IO(&online, Value()), ZS_OK);
    int32_t x = -1;
    hvGetI32(online.value, &x);
    EXPECT_EQ(x, 0);
    IORequest set = Tag(ZSVC_WRITE_VALUE, kTagOnline);
    hvSetI32(set.value, 1);
    ASSERT_EQ(factory_->IO(&set, Value()), ZS_OK);
    EXPECT_TRUE(factory_->Host()->IsOnline());
    IORequest status = Tag(ZSVC_READ_VALUE, kTagStatus);
    ASSERT_TRUE(WaitUntil([&] {
        factory_->IO(&status, Value());
        int32_t state = -1;
        hvGetI32(status.value, &state);
        return state == 2;
    }));
    // The modem tags go to the physical layer, which has none of them here.
    IORequest modem = Tag(ZSVC_READ_VALUE, 2, 1, 3);
    EXPECT_EQ(factory_->IO(&modem, Value()), ZE_FAIL);
    hvSetI32(set.value, 0);
    ASSERT_EQ(factory_->IO(&set, Value()), ZS_OK);
    EXPECT_FALSE(factory_->Host()->IsOnline());
    ASSERT_EQ(factory_->IO(&status, Value()), ZS_OK);
    hvGetI32(status.value, &x);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(factory_->IO(&modem, Value()), ZE_FAIL); // offline: no layer
    // Group 6 belongs to nobody: ZE_NOTIMPL, unlike the ZE_FAIL of a known group that the layer
    // refuses.
    IORequest unknown = Tag(ZSVC_READ_VALUE, 0, 1, 6);
    EXPECT_EQ(factory_->IO(&unknown, Value()), ZE_NOTIMPL);
}

// The configuration tag takes an array of name and value pairs. It is refused while online and
// applied while offline, and each applied name is reported through ParameterChanged in array
// order.
TEST_F(LibraryTagsTest, ConfigurationIsChangedOnlyWhileOffline)
{
    Start(false);
    // Four elements make two pairs: IO.TimeoutMs = 3000 and IO.Log.Enable = 1.
    IORequest config = Tag(ZSVC_WRITE_BLOCK, kTagConfiguration, 4);
    hvMakeArray(config.value, HV_HVAL, 4);
    hvSetElemStr(config.value, 0, "IO.TimeoutMs");
    hvSetElemU32(config.value, 1, 3000);
    hvSetElemStr(config.value, 2, "IO.Log.Enable");
    hvSetElemI32(config.value, 3, 1);
    EXPECT_EQ(factory_->IO(&config, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(config), "Cannot set configuration parameters while the driver is ONLINE");
    // The online refusal stores nothing, so IO.TimeoutMs still reads its default of 0.
    EXPECT_EQ(factory_->Host()->Store().GetNumber("IO.TimeoutMs", 0), 0u);
    factory_->Host()->GoOffline();
    ASSERT_EQ(factory_->IO(&config, Value()), ZS_OK);
    // A successful write leaves the status text empty.
    EXPECT_EQ(StatusText(config), "");
    EXPECT_EQ(factory_->Host()->Store().GetNumber("IO.TimeoutMs", 0), 3000u);
    EXPECT_EQ(factory_->host->changed, (std::vector<std::string>{"IO.TimeoutMs", "IO.Log.Enable"}));
    EXPECT_NE(log_.IndexOf("  - IO.TimeoutMs = 3000", "DRIVER"), -1); // the log settings came with the dump
    // The same array written from element 1 is refused: only whole-block writes are allowed.
    IORequest element = config;
    element.element = 1;
    EXPECT_EQ(factory_->IO(&element, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(element), "Block element write not supported");
    IORequest read = Tag(ZSVC_READ_VALUE, kTagConfiguration);
    EXPECT_EQ(factory_->IO(&read, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(read), "Unsupported tag operation");
    // An array that fails part-way keeps what was set before the error and tells of each name.
    IORequest partly = Tag(ZSVC_WRITE_BLOCK, kTagConfiguration, 3);
    hvMakeArray(partly.value, HV_HVAL, 3);
    hvSetElemStr(partly.value, 0, "IO.RecoverPeriodSec");
    hvSetElemU32(partly.value, 1, 7);
    hvSetElemU32(partly.value, 2, 5);
    EXPECT_EQ(factory_->IO(&partly, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(partly).rfind("Element 2 type is ", 0), 0u) << StatusText(partly);
    EXPECT_EQ(factory_->Host()->Store().GetNumber("IO.RecoverPeriodSec", 0), 7u);
    EXPECT_EQ(factory_->host->changed.back(), "IO.RecoverPeriodSec");
}

// The parameter tag reads and writes one setting named in `item`. A write reaches
// ParameterChanged. Names are matched without regard to case, and an unknown name reads as a null
// value rather than failing. A record older than version 6, or one without a name, is refused with
// a status text.
TEST_F(LibraryTagsTest, ParametersByName)
{
    Start(false);
    IORequest write = Tag(ZSVC_WRITE_VALUE, kTagParameter);
    write.item = L"IO.Serial.Baudrate";
    hvSetU32(write.value, 19200);
    ASSERT_EQ(factory_->IO(&write, Value()), ZS_OK);
    EXPECT_EQ(factory_->host->changed.back(), "IO.Serial.Baudrate");
    IORequest read = Tag(ZSVC_READ_VALUE, kTagParameter);
    read.item = L"io.serial.baudrate";
    ASSERT_EQ(factory_->IO(&read, Value()), ZS_OK);
    uint32_t baud = 0;
    hvGetU32(read.value, &baud);
    EXPECT_EQ(baud, 19200u);
    read.item = L"IO.Not.There";
    ASSERT_EQ(factory_->IO(&read, Value()), ZS_OK);
    EXPECT_EQ(hvGetType(read.value), HV_NULL);
    IORequest old = Tag(ZSVC_READ_VALUE, kTagParameter);
    old.version = 4;
    old.item = L"IO.Type";
    EXPECT_EQ(factory_->IO(&old, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(old), "String parameters not supported in this version");
    IORequest noName = Tag(ZSVC_READ_VALUE, kTagParameter);
    EXPECT_EQ(factory_->IO(&noName, Value()), ZE_FAIL);
    EXPECT_EQ(StatusText(noName), "String parameter not provided");
}

// GetStatus and SetStatus take only the exact names LOG and LOGFILE: "log" and "Verbose" give
// ZE_INVALIDARG. Each call, failed or not, writes one DRIVER log line.
TEST_F(LibraryTagsTest, TheLogStatusNames)
{
    Start(false);
    HVALUE v = Value();
    ASSERT_EQ(factory_->GetStatus("LOG", v), ZS_OK);
    int32_t on = 0;
    hvGetI32(v, &on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(factory_->GetStatus("log", v), ZE_INVALIDARG);
    ASSERT_EQ(factory_->GetStatus("LOGFILE", v), ZS_OK);
    // LOGFILE is set to the path it already holds, so the log keeps writing where LogCapture reads
    // it. The set logs the name both before and after it is applied.
    hvSetStr(v, log_.path().c_str());
    ASSERT_EQ(factory_->SetStatus("LOGFILE", v), ZS_OK);
    EXPECT_EQ(factory_->SetStatus("Verbose", v), ZE_INVALIDARG);
    // "OFF" is written before the log closes and "ON" after it opens again: both reach it.
    hvSetI32(v, 0);
    ASSERT_EQ(factory_->SetStatus("LOG", v), ZS_OK);
    hvSetI32(v, 1);
    ASSERT_EQ(factory_->SetStatus("LOG", v), ZS_OK);
    std::vector<std::string> driver = log_.Messages("DRIVER");
    auto has = [&](const std::string& line) { return std::find(driver.begin(), driver.end(), line) != driver.end(); };
    EXPECT_TRUE(has("drvGetStatus('LOG') = 1 (ON)"));
    EXPECT_TRUE(has("drvGetStatus('log') = error, invalid parameter"));
    EXPECT_TRUE(has("drvGetStatus('LOGFILE') = '" + log_.path() + "'"));
    EXPECT_TRUE(has("drvSetStatus('LOGFILE') = '" + log_.path() + "' (before apply)"));
    EXPECT_TRUE(has("drvSetStatus('LOGFILE') = '" + log_.path() + "' (after apply)"));
    EXPECT_TRUE(has("drvSetStatus('Verbose') = error, invalid parameter"));
    EXPECT_TRUE(has("drvSetStatus('LOG') = OFF"));
    EXPECT_TRUE(has("drvSetStatus('LOG') = ON"));
}

// A browser that writes down the tree it is given, one line per item with its depth.
class TreeBrowser : public IIOTagBrowser {
public:
    // Records every item as two spaces per depth level, then the item kind and its display name.
    // The wide name is narrowed one character at a time.
    TreeBrowser(std::vector<std::string>* lines, int depth) : lines_(lines), depth_(depth) {}
    // COM-style methods that do nothing: the browser lives on the test's stack, so AddRef and
    // Release return 1 and delete nothing.
    int32_t QueryInterface(const ZGUID&, void**) override { return ZE_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t AddItem(const BrowserItem* item, IIOTagBrowser** child) override
    {
        std::wstring name = item->displayName;
        lines_->push_back(std::string(static_cast<size_t>(depth_) * 2, ' ') + std::to_string(item->kind) + " " +
                          std::string(name.begin(), name.end()));
        // A child browser one level deeper is handed out only when the caller asks for one. The
        // child is owned here and lives until this browser is destroyed.
        if (child != nullptr) {
            children_.push_back(std::make_unique<TreeBrowser>(lines_, depth_ + 1));
            *child = children_.back().get();
        }
        return ZS_OK;
    }

private:
    std::vector<std::string>* lines_;
    int depth_;
    std::vector<std::unique_ptr<TreeBrowser>> children_;
};

// ImportTags builds a Zolan folder with groups under it. The test checks the first lines and
// counts the IO. parameters listed under the Parameters group.
TEST_F(LibraryTagsTest, TheBrowserGetsTheZolanFolderAndItsGroups)
{
    Start(false);
    std::vector<std::string> lines;
    TreeBrowser browser(&lines, 0);
    ASSERT_EQ(factory_->ImportTags(&browser), ZS_OK);
    // At least 11 lines are needed for the index checks below, including lines[10].
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "1 Zolan");
    EXPECT_EQ(lines[1], "  1 General");
    EXPECT_EQ(lines[2], "    5 IO.ZolanEvent");
    // The event tag's fields sit one level below it, from EventType at lines[3] to
    // EventDescription at lines[6].
    EXPECT_EQ(lines[3], "      6 EventType");
    EXPECT_EQ(lines[6], "      6 EventDescription");
    EXPECT_EQ(lines[7], "    4 IO.PhysicalLayerStatus");
    EXPECT_EQ(lines[10], "  1 Modem");
    size_t parameters = 0;
    bool inParameters = false;
    // Once "  1 Parameters" is seen, the flag is never cleared, so every later depth-2 kind-4
    // "IO." line is counted, including any in a group after Parameters.
    for (const std::string& line : lines) {
        if (line == "  1 Parameters")
            inParameters = true;
        else if (inParameters && line.rfind("    4 IO.", 0) == 0)
            ++parameters;
    }
    EXPECT_EQ(parameters, 49u);
}

} // namespace
