// The serialised form in the settings handle, the library defaults and the legacy renames.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

#include "config_test_support.h"

using namespace configtest;

namespace {

using SettingsForm = StoreTest;

TEST_F(SettingsForm, SaveWritesHeaderNamesAndValuesInMapOrderAndLoadReadsThemBack)
{
    // Names keep the case they were set with: io.timeoutms is saved in lower case and is still
    // found as IO.TimeoutMs.
    store().SetText("IO.Type", "Serial");
    store().SetNumber("io.timeoutms", 1000);
    store().SetFlag("IO.RecoverEnable", -1);
    ValueRef nested(NewValueArray({NewStr("inner"), NewR64(2.5)}));
    store().SetValue("A.Nested", nested.Get());

    ValueRef settings(hvCreate());
    ASSERT_EQ(store().SaveToSettings(settings.Get()), 1);
    // The handle becomes an array of values: the header string, then a name and a value for each
    // of the four parameters, 1 + 2 × 4 = 9 elements.
    ASSERT_EQ(hvGetType(settings.Get()), HV_HVAL | HV_ARRAY);
    ASSERT_EQ(hvGetCount(settings.Get()), 9);
    EXPECT_EQ(ElemText(settings.Get(), 0), "Generic Config Data v1.00");
    // Names sit at odd indices in map order, which ignores case: A.Nested, IO.RecoverEnable,
    // io.timeoutms, IO.Type.
    EXPECT_EQ(ElemText(settings.Get(), 1), "A.Nested");
    EXPECT_EQ(ElemText(settings.Get(), 3), "IO.RecoverEnable");
    EXPECT_EQ(ElemText(settings.Get(), 5), "io.timeoutms");
    EXPECT_EQ(ElemText(settings.Get(), 7), "IO.Type");

    CConfigData loaded(globals_);
    ASSERT_EQ(loaded.LoadFromSettings(settings.Get()), 1);
    EXPECT_EQ(Names(loaded), Names(store()));
    // Loading restores each value's own type, so the flag stays I32 and the number stays U32.
    EXPECT_EQ(hvGetType(HeldHandle(loaded, "IO.RecoverEnable")), HV_I32);
    EXPECT_EQ(loaded.GetFlag("IO.RecoverEnable", 0), -1);
    EXPECT_EQ(hvGetType(HeldHandle(loaded, "io.timeoutms")), HV_U32);
    EXPECT_EQ(loaded.GetNumber("IO.TimeoutMs", 0), 1000u);
    std::string text;
    loaded.GetText("IO.Type", nullptr, text);
    EXPECT_EQ(text, "Serial");
    // A nested array value comes back as an array with the same elements and types.
    const HVALUE loadedNested = HeldHandle(loaded, "A.Nested");
    ASSERT_EQ(hvGetType(loadedNested), HV_HVAL | HV_ARRAY);
    ASSERT_EQ(hvGetCount(loadedNested), 2);
    EXPECT_EQ(ElemText(loadedNested, 0), "inner");
    double real = 0;
    EXPECT_TRUE(hvGetElemR64(loadedNested, 1, &real));
    EXPECT_EQ(real, 2.5);
}

TEST_F(SettingsForm, SavedAndLoadedValuesAreCopiesNotSharedHandles)
{
    store().SetNumber("p", 1);
    ValueRef settings(hvCreate());
    ASSERT_EQ(store().SaveToSettings(settings.Get()), 1);
    // Changing the store after the save leaves the saved element at 1, so the save wrote a copy.
    store().SetNumber("p", 2);
    uint32_t saved = 0;
    ASSERT_TRUE(hvGetElemU32(settings.Get(), 2, &saved));
    EXPECT_EQ(saved, 1u);

    ASSERT_EQ(store().LoadFromSettings(settings.Get()), 1);
    // Changing the settings element after the load leaves the store at 1, so the load took a copy
    // too.
    ValueRef element(hvGetElemValue(settings.Get(), 2));
    hvSetU32(element.Get(), 3);
    EXPECT_EQ(store().GetNumber("p", 0), 1u);
}

TEST_F(SettingsForm, HandlesWithoutTheSerialisedFormAreRefusedAndLeaveTheStoreEmpty)
{
    struct Case {
        const char* what;
        HVALUE settings;
    };
    // No case has the exact header as the first element of a value array: wrong case, another
    // version, a trailing space, a non-string header, no elements, a string array or a plain
    // string.
    const Case cases[] = {
        {"null handle", 0},
        {"header in the wrong case", NewSettings("generic config data v1.00", {NewStr("IO.TimeoutMs"), NewU32(1)})},
        {"other version", NewSettings("Generic Config Data v1.01", {NewStr("IO.TimeoutMs"), NewU32(1)})},
        {"header with a trailing space", NewSettings("Generic Config Data v1.00 ", {})},
        {"header not a string", NewValueArray({NewU32(0), NewStr("IO.TimeoutMs"), NewU32(1)})},
        {"empty array of values", NewValueArray({})},
        {"array of strings", NewStringArray({"Generic Config Data v1.00", "IO.Type", "Serial"})},
        {"scalar header text", NewStr("Generic Config Data v1.00")},
    };
    for (const Case& c : cases) {
        // A parameter is set before each load, so the check shows that a refused load empties the
        // store rather than leaving it as it was.
        store().SetNumber("IO.Existing", 1);
        EXPECT_EQ(store().LoadFromSettings(c.settings), 0) << c.what;
        EXPECT_EQ(store().Count(), 0u) << c.what;
        if (c.settings != 0)
            hvRelease(c.settings);
    }
}

TEST_F(SettingsForm, LoadSkipsUnreadablePairsReplacesRepeatedNamesAndIgnoresATrailingName)
{
    // Ten elements: the header, three readable pairs, one pair whose name is an array, and a
    // trailing name with no value.
    ValueRef settings(NewSettings(CConfigData::kHeader, {
                                                            NewStr("IO.TimeoutMs"),
                                                            NewU32(1000),
                                                            NewValueArray({NewStr("not a name")}),
                                                            NewU32(5),
                                                            NewStr("IO.Null"),
                                                            NewNull(),
                                                            NewStr("io.timeoutms"),
                                                            NewU32(3000),
                                                            NewStr("IO.Trailing"),
                                                        }));
    ASSERT_EQ(hvGetCount(settings.Get()), 10);
    ASSERT_EQ(store().LoadFromSettings(settings.Get()), 1);
    // The pair with an array as its name is skipped, the null value is kept as HV_NULL, the second
    // timeout replaces the first under the first spelling, and the trailing name is ignored.
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.Null", "IO.TimeoutMs"}));
    EXPECT_EQ(store().GetNumber("IO.TimeoutMs", 0), 3000u);
    EXPECT_EQ(hvGetType(HeldHandle(store(), "IO.Null")), HV_NULL);

    ValueRef headerOnly(NewSettings(CConfigData::kHeader, {}));
    // A header with no pairs loads successfully as an empty configuration.
    EXPECT_EQ(store().LoadFromSettings(headerOnly.Get()), 1);
    EXPECT_EQ(store().Count(), 0u);
}

// 2N + 1 elements must fit the 16-bit element count: 32767 parameters do, 32768 do not,
// and the failed save clears the handle instead of writing a cut configuration.
TEST_F(SettingsForm, SaveFailsAndClearsTheHandleWhenTheStoreDoesNotFitAnArray)
{
    char name[32];
    // 32767 parameters named P00000 to P32766 give 1 + 2 × 32767 = 65535 elements, the largest
    // count that fits.
    for (unsigned i = 0; i < 32767; ++i) {
        std::snprintf(name, sizeof name, "P%05u", i);
        ASSERT_EQ(store().SetNumber(name, i), 1);
    }
    ValueRef settings(hvCreate());
    ASSERT_EQ(store().SaveToSettings(settings.Get()), 1);
    EXPECT_EQ(hvGetCount(settings.Get()), 65535);
    // The last name sits at index 65533, and its value follows at 65534.
    EXPECT_EQ(ElemText(settings.Get(), 65533), "P32766");

    store().SetNumber("P32767", 32767);
    // One more parameter would need 65537 elements, so the save fails and leaves the handle null
    // with no elements.
    EXPECT_EQ(store().SaveToSettings(settings.Get()), 0);
    EXPECT_EQ(hvGetType(settings.Get()), HV_NULL);
    EXPECT_EQ(hvGetCount(settings.Get()), 0);

    HVALUE stale = hvCreate();
    hvRelease(stale);
    // A released handle and the null handle are refused as well.
    EXPECT_EQ(store().SaveToSettings(stale), 0);
    EXPECT_EQ(store().SaveToSettings(0), 0);
}

TEST_F(SettingsForm, LibraryDefaultsWriteTheirValuesWithTheirKinds)
{
    struct Default {
        const char* name;
        uint8_t type;
        uint32_t value;
    };
    // The defaults in the order Names lists them, with their stored types and values: the flag is
    // I32 and the rest are U32.
    const Default expected[] = {
        {"IO.RecoverEnable", HV_I32, 1},   {"IO.RecoverPeriodSec", HV_U32, 20}, {"IO.Serial.Baudrate", HV_U32, 9600},
        {"IO.Serial.DataBits", HV_U32, 8}, {"IO.Serial.Parity", HV_U32, 0},     {"IO.Serial.Port", HV_U32, 1},
        {"IO.Serial.StopBits", HV_U32, 0}, {"IO.TimeoutMs", HV_U32, 2000},
    };
    WriteLibraryDefaults(store());
    ASSERT_EQ(store().Count(), std::size(expected));
    std::vector<std::string> names = Names(store());
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(names[i], expected[i].name);
        EXPECT_EQ(hvGetType(HeldHandle(store(), expected[i].name)), expected[i].type) << expected[i].name;
        // The fallback 12345 matches no expected value, so each check also shows that the
        // parameter is present.
        EXPECT_EQ(store().GetNumber(expected[i].name, 12345), expected[i].value) << expected[i].name;
    }
}

// A handle that a load refuses is a new configuration: the defaults written over it give
// a handle that loads.
TEST_F(SettingsForm, RefusedHandleIsOverwrittenByTheDefaultsAndThenLoads)
{
    // The load refuses the wrong-case header, then saving the defaults over the same handle gives
    // one that loads with all 8 defaults and the default timeout of 2000.
    ValueRef settings(NewSettings("generic config data v1.00", {NewStr("IO.TimeoutMs"), NewU32(1)}));
    ASSERT_EQ(store().LoadFromSettings(settings.Get()), 0);
    WriteLibraryDefaults(store());
    ASSERT_EQ(store().SaveToSettings(settings.Get()), 1);

    CConfigData reloaded(globals_);
    ASSERT_EQ(reloaded.LoadFromSettings(settings.Get()), 1);
    EXPECT_EQ(reloaded.GetNumber("IO.TimeoutMs", 0), 2000u);
    EXPECT_EQ(reloaded.Count(), 8u);
}

TEST_F(SettingsForm, LegacyTimeoutReplacesTheNewNameWhenBothExist)
{
    // When both names exist, the legacy value 500 wins over 900 and the legacy name disappears.
    store().SetNumber("IO.msTimeout", 500);
    store().SetNumber("IO.TimeoutMs", 900);
    EXPECT_TRUE(RenameLegacyParameters(store()));
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.TimeoutMs"}));
    EXPECT_EQ(store().GetNumber("IO.TimeoutMs", 0), 500u);
}

TEST_F(SettingsForm, LegacyRenamesRunInTheirOrderAndOnlyForPresentNames)
{
    // Each row holds a new name and the legacy name it replaces, in the order the renames run.
    const char* const renames[][2] = {
        {"IO.TimeoutMs", "IO.msTimeout"},
        {"IO.RecoverPeriodSec", "IO.RecoverPeriod"},
        {"IO.InactivityPeriodSec", "IO.InactivityPeriod"},
        {"IO.Serial.DelayBeforeMs", "IO.Serial.DelayBefore"},
        {"IO.Serial.DelayAfterMs", "IO.Serial.DelayAfter"},
        {"IO.Serial.CTSTimeoutMs", "IO.Serial.CTSTimeout"},
        {"IO.Ethernet.PingTimeoutMs", "IO.Ethernet.PingTimeout"},
        {"IO.RAS.CommandTimeoutSec", "IO.RAS.CommandTimeout"},
    };
    uint32_t value = 1;
    for (const auto& rename : renames)
        store().SetNumber(rename[1], value++);
    // One legacy name is removed so its rename is skipped, and one new name already exists so its
    // delete logs success.
    store().Delete("IO.Serial.DelayAfter");
    store().SetNumber("IO.Serial.DelayBeforeMs", 99);
    // Drops the messages logged during setup, so only those from the renames are compared.
    NewMessages();

    EXPECT_TRUE(RenameLegacyParameters(store()));

    std::vector<std::string> expectedLog;
    value = 1;
    for (const auto& rename : renames) {
        const uint32_t expectedValue = value++;
        // A missing legacy name gives neither a new name nor any log lines.
        if (std::string(rename[1]) == "IO.Serial.DelayAfter") {
            EXPECT_FALSE(store().Contains(rename[0]));
            continue;
        }
        EXPECT_FALSE(store().Contains(rename[1])) << rename[1];
        EXPECT_EQ(store().GetNumber(rename[0], 0), expectedValue) << rename[0];
        const bool replaced = std::string(rename[0]) == "IO.Serial.DelayBeforeMs";
        // Each rename first logs a delete of the new name, which reports success only where that
        // name existed, and then the rename itself.
        expectedLog.push_back(std::string("DELETE_PARAMETER:  ") + rename[0] +
                              (replaced ? " (success)" : " (failed, does not exist)"));
        expectedLog.push_back(std::string("RENAME_PARAMETER:  ") + rename[1] + " to " + rename[0]);
    }
    // Seven of the eight legacy names were present, and each became its new name.
    EXPECT_EQ(store().Count(), 7u);
    EXPECT_EQ(NewMessages(), expectedLog);
}

TEST_F(SettingsForm, WithoutTheLegacyTimeoutNoParameterIsRenamed)
{
    store().SetNumber("IO.RecoverPeriod", 15);
    store().SetNumber("IO.Serial.CTSTimeout", 100);
    NewMessages();
    // The renames depend on the legacy timeout: without it the other legacy names stay as they are
    // and nothing is logged.
    EXPECT_FALSE(RenameLegacyParameters(store()));
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.RecoverPeriod", "IO.Serial.CTSTimeout"}));
    EXPECT_TRUE(NewMessages().empty());
}

} // namespace
