// The built library as a host sees it: loaded with dlopen, its dynamic symbols, and the
// order of its interface operations called by table slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>

#include "zolan/zolan.h"

namespace {

// Each test loads the built library again from MODBUSDRV_PATH and closes it afterwards.
class LoadedDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every reference at load, so an unresolved symbol fails here;
        // RTLD_LOCAL keeps the symbols out of the global namespace.
        handle_ = dlopen(MODBUSDRV_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // SetUp may stop with a null handle after its assertion fails.
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    // A missing symbol gives a null function pointer, which the tests check before calling.
    template <class F> F Symbol(const char* name) { return reinterpret_cast<F>(dlsym(handle_, name)); }
    void* handle_ = nullptr;
};

TEST_F(LoadedDriver, ExportsExactlyTheFourteenEntryPoints)
{
    // nm lists the defined dynamic symbols, one per line, with the name in the last field.
    std::FILE* pipe = popen("nm -D --defined-only " MODBUSDRV_PATH, "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The name is the text after the last space, or the whole line if there is none.
        size_t space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    // A nonzero status means nm failed, and the list would be incomplete.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "drvGetDriverName",
        "drvGetCaps",
        "drvSetSettingsHandle",
        "drvDriverDialog",
        "drvStartComm",
        "drvStopComm",
        "drvIO",
        "drvGetStatus",
        "drvSetStatus",
        "drvGetDriverObject",
        "drvCreateDriverInstance",
        "ZolanLibGetVersion",
        "ZolanLib_v2_0_29",
        "ZolanLibGetVersionFull",
    };
    // Comparing whole sets fails on an extra export as well as on a missing one.
    EXPECT_EQ(names, expected);
}

TEST_F(LoadedDriver, TheSecondVersionNameIsTheSameFunction)
{
    auto version = Symbol<uint32_t (*)()>("ZolanLibGetVersion");
    auto alias = Symbol<uint32_t (*)()>("ZolanLib_v2_0_29");
    ASSERT_NE(version, nullptr);
    // Both names resolve to one address, not merely to equal results.
    EXPECT_EQ(version, alias);
    EXPECT_EQ(alias(), 512u);
    EXPECT_EQ(Symbol<uint32_t (*)()>("ZolanLibGetVersionFull")(), 0x0200001Du);
    EXPECT_STREQ(Symbol<const char* (*)()>("drvGetDriverName")(), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)");
    EXPECT_EQ(Symbol<uint32_t (*)()>("drvGetCaps")(), 63u);
}

// Calls slot n of an interface's table with the object as first argument.
template <class R, class... A> R CallSlot(void* object, int slot, A... args)
{
    // The object's first word points at its table of function pointers.
    void** table = *static_cast<void***>(object);
    // The object is passed as the first argument, as each table operation expects.
    return reinterpret_cast<R (*)(void*, A...)>(table[slot])(object, args...);
}

TEST_F(LoadedDriver, InterfaceOperationsStandInTheirSlots)
{
    auto create = Symbol<int32_t (*)(IUnknown*, IIODriverInstance**)>("drvCreateDriverInstance");
    ASSERT_NE(create, nullptr);
    IIODriverInstance* driver = nullptr;
    // The created instance starts with one reference, which slot 2 gives back at the end.
    ASSERT_EQ(create(nullptr, &driver), 1);
    void* d = driver;
    EXPECT_STREQ(CallSlot<const char*>(d, 3), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)");
    EXPECT_EQ(CallSlot<uint32_t>(d, 6), 63u);
    // Slot 8 takes four numbers; on an instance never started it answers ZS_FALSE.
    EXPECT_EQ(CallSlot<int32_t>(d, 8, 0u, 0u, 0u, 0u), ZS_FALSE);
    // The request pointer is null, so ZE_POINTER comes back even though the handle is not null.
    EXPECT_EQ(CallSlot<int32_t>(d, 9, static_cast<IORequest*>(nullptr), HVALUE{1}), ZE_POINTER);
    EXPECT_EQ(CallSlot<int32_t>(d, 10, static_cast<const char*>(nullptr), HVALUE{1}), ZE_POINTER);
    EXPECT_EQ(CallSlot<int32_t>(d, 12), ZS_OK);
    NormalizeResult result{};
    IORequest request{};
    request.n1 = 0xFFFF;
    EXPECT_EQ(CallSlot<int32_t>(d, 13, &request, static_cast<IIOAreaRegistry*>(nullptr), &result), ZE_NOT_HANDLED);
    EXPECT_EQ(CallSlot<int32_t>(d, 15, HVALUE{0}, 1u, 1u, 0u, HVALUE{0}), ZE_CAST_MISMATCH);
    EXPECT_EQ(CallSlot<int32_t>(d, 17, &request), 0);
    TagParseRecord record{};
    record.n1 = 0xFFFF;
    // A record whose n1 is 0xFFFF is refused as a reserved address.
    EXPECT_EQ(CallSlot<int32_t>(d, 22, &record), ZE_RESERVED_ADDRESS);

    void* import = nullptr;
    // Slot 0 answers an interface query, which adds a reference to the object.
    ASSERT_EQ(CallSlot<int32_t>(d, 0, &IID_IIOImportTags, &import), ZS_OK);
    EXPECT_EQ(CallSlot<int32_t>(import, 3, static_cast<IIOTagBrowser*>(nullptr)), ZE_POINTER);
    void* advise = nullptr;
    ASSERT_EQ(CallSlot<int32_t>(import, 0, &IID_IIOAdviseTag, &advise), ZS_OK);
    EXPECT_EQ(CallSlot<int32_t>(advise, 3, &request, static_cast<IIOAdviseCallback*>(nullptr), 1u), ZE_POINTER);
    // The counts go 3, 2, 1, 0: the instance, the import interface and the advise interface shared
    // a single counter.
    EXPECT_EQ(CallSlot<uint32_t>(advise, 2), 2u); // Release: the driver and the import reference remain
    EXPECT_EQ(CallSlot<uint32_t>(import, 2), 1u);
    EXPECT_EQ(CallSlot<uint32_t>(d, 2), 0u);
}

} // namespace
