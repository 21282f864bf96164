// The driver object through its interfaces and through the exports, linked into the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/io_factory.h"
#include "modbus/modbus_factory.h"
#include "resources.h"
#include "zolan/zolan.h"

namespace {

// Owns one reference, taken when it is built and released when it is destroyed.
struct ValueHandle {
    HVALUE h = hvCreate();
    ~ValueHandle() { hvRelease(h); }
};

// Uses EXPECT rather than ASSERT so it can return a value; it returns null on failure, and callers
// assert on that.
IIODriverInstance* NewDriver()
{
    IIODriverInstance* driver = nullptr;
    EXPECT_EQ(drvCreateDriverInstance(nullptr, &driver), 1);
    return driver;
}

// The tests rely on the created instance being a CIOFactory to reach its store, globals and
// logger.
CIOFactory* AsFactory(IIODriverInstance* driver) { return static_cast<CIOFactory*>(driver); }

// The exports answer -1 when not started, while the object's methods answer with Z codes.
TEST(DriverExports, ResultsOfADriverThatWasNeverStarted)
{
    EXPECT_STREQ(drvGetDriverName(), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)");
    EXPECT_EQ(drvGetCaps(), 63u);
    EXPECT_EQ(ZolanLibGetVersion(), 512u);
    EXPECT_EQ(ZolanLib_v2_0_29(), 512u);
    EXPECT_EQ(ZolanLibGetVersionFull(), 0x0200001Du);
    EXPECT_EQ(drvStopComm(1, 2, 3, 4), 1);
    EXPECT_EQ(drvGetDriverObject(nullptr), -1);

    ValueHandle value;
    IORequest request{};
    request.version = 6;
    request.service = ZSVC_READ_VALUE;
    // IO through the export fails on a valid request as well as on a null one.
    EXPECT_EQ(drvIO(&request, value.h), -1);
    EXPECT_EQ(drvIO(nullptr, value.h), -1);
    EXPECT_EQ(drvGetStatus("LOG", value.h), -1);
    EXPECT_EQ(drvSetStatus("LOG", value.h), -1);

    IIODriverInstance* driver = nullptr;
    ASSERT_EQ(drvGetDriverObject(&driver), 1);
    // The same request through the object says ZE_NOT_STARTED; a null request says ZE_POINTER, so
    // the pointer is checked first.
    EXPECT_EQ(driver->IO(&request, value.h), ZE_NOT_STARTED);
    EXPECT_EQ(driver->IO(nullptr, value.h), ZE_POINTER);
    EXPECT_EQ(driver->GetStatus(nullptr, value.h), ZE_POINTER);
    EXPECT_EQ(driver->GetStatus("LOG", value.h), ZE_NOT_STARTED);
    // The export answers 1 to a stop, the object ZS_FALSE.
    EXPECT_EQ(driver->StopComm(0, 0, 0, 0), ZS_FALSE);
    // Gives back the reference drvGetDriverObject added.
    driver->Release();
}

TEST(DriverExports, TheDialogIsRefusedAndLeavesTheSettingsAlone)
{
    ValueHandle settings;
    drvSetSettingsHandle(settings.h);
    // The flat form is the full serialised content, so equal bytes mean the dialog changed
    // nothing.
    std::vector<uint8_t> before(hvGetFlatSize(settings.h));
    ASSERT_TRUE(hvWriteFlat(settings.h, before.data(), static_cast<uint32_t>(before.size())));
    EXPECT_EQ(drvDriverDialog(nullptr), -1);
    std::vector<uint8_t> after(hvGetFlatSize(settings.h));
    ASSERT_TRUE(hvWriteFlat(settings.h, after.data(), static_cast<uint32_t>(after.size())));
    EXPECT_EQ(before, after);
    // Clears the driver's settings handle before the ValueHandle releases its own.
    drvSetSettingsHandle(0);
}

TEST(DriverExports, TheProcessWideObjectIsOneObjectAndCreatedInstancesAreOthers)
{
    IIODriverInstance* a = nullptr;
    IIODriverInstance* b = nullptr;
    ASSERT_EQ(drvGetDriverObject(&a), 1);
    ASSERT_EQ(drvGetDriverObject(&b), 1);
    // Each call returns the one process-wide object and adds a reference; both are released at the
    // end.
    EXPECT_EQ(a, b);
    IIODriverInstance* first = NewDriver();
    IIODriverInstance* second = NewDriver();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, a);
    CIOFactory* f1 = AsFactory(first);
    CIOFactory* f2 = AsFactory(second);
    // Every created instance has its own globals and logger, separate from those of the
    // process-wide object.
    EXPECT_NE(f1->Globals(), f2->Globals());
    EXPECT_NE(f1->Logger(), f2->Logger());
    EXPECT_NE(f1->Globals(), AsFactory(a)->Globals());
    // A null out pointer is refused with -1.
    EXPECT_EQ(drvCreateDriverInstance(nullptr, nullptr), -1);
    first->Release();
    second->Release();
    a->Release();
    b->Release();
}

TEST(DriverObject, InterfacesShareOneReferenceCount)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    struct Case {
        ZGUID iid;
        void* expected;
    };
    CIOFactory* factory = AsFactory(driver);
    const Case cases[] = {
        {IID_IIODriverInstance, static_cast<IIODriverInstance*>(factory)},
        {IID_IUnknown, static_cast<IIODriverInstance*>(factory)},
        {IID_IIOParseTag, static_cast<IIOParseTag*>(factory)},
        {IID_IIOImportTags, static_cast<IIOImportTags*>(factory)},
        {IID_IIONormalizeAddress, static_cast<IIONormalizeAddress*>(factory)},
        {IID_IIOAdviseTag, static_cast<IIOAdviseTag*>(factory)},
    };
    // Every successful query adds one: after the six cases the count is 7, and the extra query
    // makes it 8.
    uint32_t count = 1;
    std::vector<IUnknown*> held;
    for (const Case& c : cases) {
        void* out = nullptr;
        ASSERT_EQ(driver->QueryInterface(c.iid, &out), ZS_OK);
        // Each interface is the factory cast to that base, so these pointers may differ from each
        // other; IID_IUnknown gives the IIODriverInstance pointer.
        EXPECT_EQ(out, c.expected);
        held.push_back(static_cast<IUnknown*>(out));
        ++count;
    }
    // Every interface answers the others and counts on the same counter.
    void* parse = nullptr;
    ASSERT_EQ(static_cast<IIOAdviseTag*>(factory)->QueryInterface(IID_IIOParseTag, &parse), ZS_OK);
    EXPECT_EQ(parse, static_cast<IIOParseTag*>(factory));
    ++count;
    // Counting from 8: AddRef returns 9, the Release through another interface returns 8, and the
    // last Release returns 7.
    EXPECT_EQ(static_cast<IIOParseTag*>(parse)->AddRef(), count + 1);
    EXPECT_EQ(static_cast<IIONormalizeAddress*>(factory)->Release(), count);
    EXPECT_EQ(static_cast<IIOParseTag*>(parse)->Release(), count - 1);

    // Pre-set to non-null so the check below shows that a failed query clears the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(driver->QueryInterface(IID_IIOServiceProvider, &none), ZE_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, nullptr), ZE_POINTER);
    // Releasing the six held references leaves 1, so the final Release returns 0.
    for (IUnknown* i : held)
        i->Release();
    EXPECT_EQ(driver->Release(), 0u);
}

TEST(DriverObject, HooksOfTheModbusDriver)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    NormalizeResult result{};
    TagParseRecord record{};
    ValueHandle a, b;
    EXPECT_EQ(driver->GetCaps(), 63u);
    EXPECT_STREQ(driver->GetDriverName(), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)");
    EXPECT_EQ(driver->Shutdown(), ZS_OK);
    struct Address {
        uint16_t n1, n2, n3, n4;
        int32_t validate;
        int32_t normalize;
    };
    // Each row gives n1 to n4 and the results ValidateAddress and NormalizeAddress must give.
    const Address addresses[] = {
        {1, 1, 0, 1, ZS_OK, ZE_POINTER}, // handled: it needs an area registry
        {0xFFFF, 0, 0, 4, ZE_RESERVED_ADDRESS, ZE_NOT_HANDLED},
        {1, 9001, 0, 0, ZS_OK, ZE_NOT_HANDLED},
        {1, 9999, 0, 0, ZS_OK, ZE_NOT_HANDLED},
        {0, 9998, 0, 0, ZS_OK, ZE_UNEXPECTED},
        {1, 9998, 0, 0, ZE_INVALIDARG, ZE_UNEXPECTED},
        {1, 501, 0, 0, ZE_INVALID_ADDRESS, ZE_UNEXPECTED},
        {1, 0, 0, 0, ZE_INVALID_ADDRESS, ZE_UNEXPECTED},
    };
    ValueHandle settings;
    // A settings handle gives the store its defaults before any address is checked.
    driver->SetSettingsHandle(settings.h);
    for (const Address& x : addresses) {
        // Reset for each row, so no field of an earlier row carries over.
        record = TagParseRecord{};
        record.n1 = x.n1, record.n2 = x.n2, record.n3 = x.n3, record.n4 = x.n4;
        EXPECT_EQ(driver->ValidateAddress(&record), x.validate) << x.n1 << "." << x.n2;
        IORequest request{};
        request.n1 = x.n1, request.n2 = x.n2, request.n3 = x.n3, request.n4 = x.n4;
        // The area registry is null, so only a row that is handled returns ZE_POINTER.
        EXPECT_EQ(driver->NormalizeAddress(&request, nullptr, &result), x.normalize) << x.n1 << "." << x.n2;
    }
    EXPECT_EQ(driver->UnnormalizeAddress(0, 0, nullptr, &record), ZE_POINTER);
    // Both cast hooks refuse these two new, empty values with ZE_CAST_MISMATCH.
    EXPECT_EQ(driver->CastAfterReadHook(a.h, 1, 1, 0, b.h), ZE_CAST_MISMATCH);
    EXPECT_EQ(driver->CastBeforeWriteHook(a.h, 1, 1, 0, b.h), ZE_CAST_MISMATCH);
    IORequest plain{};
    plain.n1 = 1;
    plain.n2 = 1;
    EXPECT_EQ(driver->CanAdvise(&plain), 0);
    // Parsing a tag by name is not implemented.
    EXPECT_EQ(driver->ParseTagName(L"dev", L"item", &record), ZE_NOTIMPL);
    EXPECT_EQ(driver->ImportDriverTags(nullptr), ZE_POINTER);
    // ImportDriverTags and the ImportTags interface both check the browser pointer.
    EXPECT_EQ(static_cast<IIOImportTags*>(AsFactory(driver))->ImportTags(nullptr), ZE_POINTER);
    driver->Release();
}

// The defaults of a new configuration: library defaults, then the Modbus driver's.
TEST(DriverObject, ANewSettingsHandleGetsTheDefaults)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    ValueHandle settings;
    // An empty handle is filled with the defaults, and the store loads them.
    EXPECT_EQ(driver->SetSettingsHandle(settings.h), ZS_OK);
    CConfigData& store = AsFactory(driver)->Store();

    struct Number {
        const char* name;
        uint32_t value;
    };
    const Number numbers[] = {
        {"IO.TimeoutMs", 1000},
        {"IO.RecoverEnable", 1},
        {"IO.RecoverPeriodSec", 20},
        {"IO.Serial.Port", 1},
        {"IO.Serial.Baudrate", 9600},
        {"IO.Serial.DataBits", 8},
        {"IO.Serial.Parity", 0},
        {"IO.Serial.StopBits", 0},
        {"IO.Ethernet.MainPort", 502},
        {"ModiconModbus.ModbusMode", 0},
        {"ModiconModbus.Olderaddr", 1},
        {"ModiconModbus.UseDefaultSlaveAddress", 0},
        {"ModiconModbus.DefaultSlaveAddress", 1},
        {"ModiconModbus.UseSwapAddressDelay", 0},
        {"ModiconModbus.SwapAddressDelay", 0},
        {"ModiconModbus.WaitSilenceOnError", 1},
        {"ModiconModbus.EnableCMSAddressing", 0},
        {"ModiconModbus.EnCustomizeMaxPDUSize", 0},
        {"ModiconModbus.MaxPDUSize", 253},
        {"ModiconModbus.EnableReconnectAfterTimeout", 0},
        {"ModiconModbus.EnableGenSOERegGrouping", 1},
    };
    for (const Number& n : numbers) {
        EXPECT_TRUE(store.Contains(n.name)) << n.name;
        // 0xDEAD is only a default that no table value uses, so a missing or unreadable entry
        // shows up as a mismatch.
        EXPECT_EQ(store.GetNumber(n.name, 0xDEAD), n.value) << n.name;
    }
    // These names are not among the defaults at all.
    for (const char* absent : {"IO.StartOffline", "IO.Log.Enable", "IO.ConnectionMode", "IO.GiveUpEnable",
                               "ModiconModbus.EnableErrorHistory"})
        EXPECT_FALSE(store.Contains(absent)) << absent;

    std::string text;
    store.GetText("IO.Type", nullptr, text);
    EXPECT_EQ(text, "Serial");
    store.GetText("IO.Log.Filename", nullptr, text);
    EXPECT_EQ(text, "/tmp/qxLogs/Modbus_%DATE%.log");
    store.GetText("ModiconModbus.ConfigFile", nullptr, text);
    // The two configuration texts default to the built-in resource texts.
    EXPECT_EQ(text, std::string(res::DefaultOperationsText()));
    store.GetText("ModiconModbus.UserTypesConfigFile", nullptr, text);
    EXPECT_EQ(text, std::string(res::DefaultUserTypesText()));

    // The handle now holds the same configuration.
    CIOGlobals* globals = CIOGlobals::Create(nullptr);
    {
        // The copy is scoped so it is destroyed before the globals it is bound to are released.
        CConfigData copy(globals);
        ASSERT_EQ(copy.LoadFromSettings(settings.h), 1);
        // Equal counts show that the handle received every entry in the store.
        EXPECT_EQ(copy.Count(), store.Count());
    }
    globals->Release();
    driver->Release();
}

TEST(DriverObject, AHandleOfAnotherFormIsReplacedByTheDefaults)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    ValueHandle settings;
    // The header differs from the expected one in case only, so the comparison is case-sensitive
    // and the handle is treated as another form.
    ASSERT_TRUE(hvMakeArray(settings.h, HV_HVAL, 3));
    ASSERT_TRUE(hvSetElemStr(settings.h, 0, "generic config data v1.00"));
    ASSERT_TRUE(hvSetElemStr(settings.h, 1, "IO.Type"));
    ASSERT_TRUE(hvSetElemStr(settings.h, 2, "Ethernet"));
    driver->SetSettingsHandle(settings.h);
    const char* header = nullptr;
    ASSERT_TRUE(hvGetElemStr(settings.h, 0, &header));
    // The handle is rewritten with the expected header and the defaults.
    EXPECT_STREQ(header, "Generic Config Data v1.00");
    std::string type;
    AsFactory(driver)->Store().GetText("IO.Type", nullptr, type);
    // The "Ethernet" value in the foreign handle was discarded.
    EXPECT_EQ(type, "Serial");
    driver->Release();
}

TEST(DriverObject, LegacyNamesAreRenamedAndWrittenBackOnlyWithTheOldTimeout)
{
    struct Case {
        bool withOldTimeout;
        bool expectRenamed;
    };
    // The old names are renamed only when "IO.msTimeout" is present; otherwise the handle and the
    // old name stay as they were.
    for (Case c : {Case{true, true}, Case{false, false}}) {
        IIODriverInstance* driver = NewDriver();
        ASSERT_NE(driver, nullptr);
        ValueHandle settings;
        // Element 0 is the header, followed by name and value pairs: 1 + 2 pairs = 5, or 1 + 1
        // pair = 3.
        uint16_t count = c.withOldTimeout ? 5 : 3;
        ASSERT_TRUE(hvMakeArray(settings.h, HV_HVAL, count));
        hvSetElemStr(settings.h, 0, "Generic Config Data v1.00");
        hvSetElemStr(settings.h, 1, "IO.RecoverPeriod");
        hvSetElemU32(settings.h, 2, 7);
        if (c.withOldTimeout) {
            hvSetElemStr(settings.h, 3, "IO.msTimeout");
            hvSetElemU32(settings.h, 4, 500);
        }
        driver->SetSettingsHandle(settings.h);
        CConfigData& store = AsFactory(driver)->Store();
        EXPECT_EQ(store.Contains("IO.RecoverPeriodSec"), c.expectRenamed);
        EXPECT_EQ(store.Contains("IO.RecoverPeriod"), !c.expectRenamed);
        // Written back: the handle holds the new names; else it is untouched.
        const char* firstName = nullptr;
        ASSERT_TRUE(hvGetElemStr(settings.h, 1, &firstName));
        EXPECT_EQ(std::string(firstName), c.expectRenamed ? "IO.RecoverPeriodSec" : "IO.RecoverPeriod");
        // The handle keeps its number of elements in both cases.
        EXPECT_EQ(hvGetCount(settings.h), count);
        driver->Release();
    }
}

// A host that dropped its own reference may hand the driver the same handle again: the driver
// holds the only reference, which must not lapse in between.
TEST(DriverObject, TheSameHandleGivenAgainStaysValid)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    HVALUE settings = hvCreate();
    // A new, empty handle gets the defaults written into it.
    driver->SetSettingsHandle(settings);
    // A change made through the handle shows that the driver reads it again.
    uint16_t typeAt = 0;
    // Names sit at the odd indices after the header, each followed by its value; the loop stops at
    // the first "IO.Type".
    for (uint16_t i = 1; i + 1 < hvGetCount(settings) && typeAt == 0; i += 2) {
        const char* name = nullptr;
        if (hvGetElemStr(settings, i, &name) && std::string(name) == "IO.Type")
            typeAt = i;
    }
    ASSERT_NE(typeAt, 0);
    // The change is made in the handle only, not in the store.
    ASSERT_TRUE(hvSetElemStr(settings, typeAt + 1, "Ethernet"));
    // The test drops its own reference, so the driver now holds the only one.
    hvRelease(settings);
    EXPECT_EQ(driver->SetSettingsHandle(settings), ZS_OK);
    const char* header = nullptr;
    ASSERT_TRUE(hvGetElemStr(settings, 0, &header));
    EXPECT_STREQ(header, "Generic Config Data v1.00");
    std::string type;
    AsFactory(driver)->Store().GetText("IO.Type", nullptr, type);
    // "Ethernet" can only come from reading the handle again.
    EXPECT_EQ(type, "Ethernet");
    // The driver held exactly one reference: it ends with the driver.
    driver->Release();
    EXPECT_FALSE(hvAddRef(settings));
}

TEST(DriverObject, ANullHandleEmptiesTheStore)
{
    IIODriverInstance* driver = NewDriver();
    ASSERT_NE(driver, nullptr);
    ValueHandle settings;
    driver->SetSettingsHandle(settings.h);
    // The defaults fill the store first.
    EXPECT_GT(AsFactory(driver)->Store().Count(), 0u);
    // A null handle is accepted and empties the store.
    EXPECT_EQ(driver->SetSettingsHandle(0), ZS_OK);
    EXPECT_EQ(AsFactory(driver)->Store().Count(), 0u);
    driver->Release();
}

} // namespace
