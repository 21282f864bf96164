// Entries, names, typed access, ownership of the values, Delete and Rename.
#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace configtest;

namespace {

using ConfigStore = StoreTest;

// Both setters name one entry because names compare without case; the count and the listed
// spelling show that the second call replaced the value in place.
TEST_F(ConfigStore, NamesCompareWithoutCaseKeepTheFirstSpellingAndIterateInFoldedOrder)
{
    ASSERT_EQ(store().SetNumber("IO.TimeoutMs", 1000), 1);
    // Returns 1 as a success, yet the entry keeps the spelling "IO.TimeoutMs" given first; only
    // the value changes, to 5.
    ASSERT_EQ(store().SetNumber("io.timeoutms", 5), 1);
    store().SetText("b.second", "x");
    store().SetText("A.first", "y");
    store().SetText("_under", "z"); // '_' lies between 'Z' and 'a': names fold to lower case

    // Four, not five: the two timeout spellings share one entry.
    EXPECT_EQ(store().Count(), 4u);
    EXPECT_EQ(store().GetNumber("IO.TIMEOUTMS", 0), 5u);
    EXPECT_TRUE(store().Contains("Io.TimeOutMs"));
    // Folded, the names are "_under", "a.first", "b.second" and "io.timeoutms", and '_' sorts
    // before 'a'; compared unfolded, "A.first" and "IO.TimeoutMs" would come before "_under".
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"_under", "A.first", "b.second", "IO.TimeoutMs"}));
}

// SetNumber stores HV_U32, SetFlag HV_I32 and SetText HV_STR; a later setter of another kind
// changes the stored type.
TEST_F(ConfigStore, TypedSettersStoreTheirTypeAndReplaceAnyEarlierType)
{
    store().SetNumber("number", 7);
    store().SetFlag("flag", -1);
    store().SetText("text", "Serial");
    EXPECT_EQ(hvGetType(HeldHandle(store(), "number")), HV_U32);
    EXPECT_EQ(hvGetType(HeldHandle(store(), "flag")), HV_I32);
    EXPECT_EQ(hvGetType(HeldHandle(store(), "text")), HV_STR);

    // The text entry becomes a number: the earlier HV_STR value is replaced, not converted.
    ASSERT_EQ(store().SetNumber("text", 9), 1);
    EXPECT_EQ(hvGetType(HeldHandle(store(), "text")), HV_U32);
    EXPECT_EQ(store().GetNumber("text", 0), 9u);
    EXPECT_EQ(store().GetFlag("flag", 0), -1);
}

// Each getter returns its default unless the entry exists and converts; a text of digits converts,
// other text and a list do not.
TEST_F(ConfigStore, GettersFallBackToTheDefaultWhenAbsentOrNotConvertible)
{
    store().SetText("word", "abc");
    store().SetText("digits", "42");
    ValueRef list(hvCreate());
    hvMakeArray(list.Get(), HV_LIST, 0);
    store().SetValue("list", list.Get());

    EXPECT_EQ(store().GetNumber("missing", 77), 77u);
    EXPECT_EQ(store().GetNumber("word", 77), 77u);
    // "42" is text but parses as a whole number, so it is read as 42 rather than the default.
    EXPECT_EQ(store().GetNumber("digits", 77), 42u);
    EXPECT_EQ(store().GetFlag("missing", -3), -3);
    // A null name reads as absent instead of failing.
    EXPECT_EQ(store().GetFlag(nullptr, -3), -3);

    // GetText always assigns its output, so the "stale" content must be gone afterwards.
    std::string out = "stale";
    store().GetText("missing", nullptr, out);
    // With a null default the output becomes the empty string.
    EXPECT_EQ(out, "");
    out = "stale";
    store().GetText("missing", "fallback", out);
    EXPECT_EQ(out, "fallback");
    // A list holds no single text, so the default is used.
    store().GetText("list", "fallback", out);
    EXPECT_EQ(out, "fallback");
    store().GetText("WORD", "fallback", out);
    EXPECT_EQ(out, "abc");
}

TEST_F(ConfigStore, SetValueAndGetValueCopyNeverShareHandles)
{
    ValueRef source(NewU32(10));
    ASSERT_EQ(store().SetValue("p", source.Get()), 1);
    // The store holds its own handle, never the caller's.
    EXPECT_NE(HeldHandle(store(), "p"), source.Get());
    hvSetU32(source.Get(), 11);
    // Changing the source after SetValue leaves the stored value at 10.
    EXPECT_EQ(store().GetNumber("p", 0), 10u);

    // Looked up without case; the caller owns the returned handle, which ValueRef releases.
    ValueRef copy(store().GetValueCopy("P"));
    ASSERT_TRUE(copy);
    // GetValueCopy also hands out a new handle, so writing 12 into it cannot reach the store.
    EXPECT_NE(copy.Get(), HeldHandle(store(), "p"));
    hvSetU32(copy.Get(), 12);
    EXPECT_EQ(store().GetNumber("p", 0), 10u);
    // An absent name yields the null handle 0.
    EXPECT_EQ(store().GetValueCopy("absent"), 0u);
}

TEST_F(ConfigStore, FailedSettersChangeNothingAndLeaveNoEmptyEntry)
{
    // A handle whose only reference is released at once, so it is no longer valid.
    HVALUE stale = NewU32(1);
    hvRelease(stale);
    store().SetNumber("kept", 5);

    // An invalid handle, a null handle, null text and a null name each make the setter return 0.
    EXPECT_EQ(store().SetValue("new", stale), 0);
    EXPECT_EQ(store().SetValue("new", 0), 0);
    EXPECT_EQ(store().SetText("new", nullptr), 0);
    EXPECT_EQ(store().SetNumber(nullptr, 1), 0);
    // A failed replace leaves the existing value of "kept" at 5.
    EXPECT_EQ(store().SetValue("kept", stale), 0);

    // No entry named "new" is left behind by any of the failed calls.
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(store().GetNumber("kept", 0), 5u);
}

TEST_F(ConfigStore, EveryWayOfRemovingAnEntryReleasesItsValue)
{
    store().SetNumber("deleted", 1);
    store().SetNumber("replaced", 2);
    store().SetNumber("cleared", 3);
    store().SetNumber("destroyed", 4);
    // Borrowed handles taken before removal, so IsReleased can check them afterwards.
    const HVALUE deleted = HeldHandle(store(), "deleted");
    const HVALUE replaced = HeldHandle(store(), "replaced");
    const HVALUE cleared = HeldHandle(store(), "cleared");

    store().Delete("deleted");
    EXPECT_TRUE(IsReleased(deleted));
    store().SetNumber("source", 9);
    // Rename takes the new name first: the value of "source" moves onto "replaced", whose earlier
    // handle is released.
    store().Rename("replaced", "source");
    EXPECT_TRUE(IsReleased(replaced));
    // The handle now under "replaced" is the moved one and is still valid.
    EXPECT_FALSE(IsReleased(HeldHandle(store(), "replaced")));

    store().Clear();
    EXPECT_TRUE(IsReleased(cleared));
    EXPECT_EQ(store().Count(), 0u);

    store().SetNumber("destroyed", 4);
    const HVALUE destroyed = HeldHandle(store(), "destroyed");
    // Destroying the store releases what it still holds; TearDown then resets an empty pointer.
    store_.reset();
    EXPECT_TRUE(IsReleased(destroyed));
}

TEST_F(ConfigStore, DeleteLogsWhetherTheEntryExisted)
{
    store().SetNumber("IO.Debug", 1);
    // Found without case, so this returns 1; the log line carries the name as passed, not the
    // stored spelling.
    EXPECT_EQ(store().Delete("io.debug"), 1);
    // The entry is already gone, so 0 and a "failed" line.
    EXPECT_EQ(store().Delete("IO.Debug"), 0);
    EXPECT_FALSE(store().Contains("IO.Debug"));
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"DELETE_PARAMETER:  io.debug (success)",
                                                       "DELETE_PARAMETER:  IO.Debug (failed, does not exist)"}));
}

TEST_F(ConfigStore, RenameMovesTheValueOverAnyEntryOfTheNewName)
{
    store().SetNumber("IO.msTimeout", 500);
    store().SetNumber("IO.TimeoutMs", 900);
    const HVALUE moved = HeldHandle(store(), "IO.msTimeout");

    // "IO.TimeoutMs" already exists, so its value is deleted and logged first, then the rename is
    // logged.
    ASSERT_EQ(store().Rename("IO.TimeoutMs", "IO.msTimeout"), 1);
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.TimeoutMs"}));
    EXPECT_EQ(store().GetNumber("IO.TimeoutMs", 0), 500u);
    // The very handle of the old entry moves; nothing is copied.
    EXPECT_EQ(HeldHandle(store(), "IO.TimeoutMs"), moved);
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"DELETE_PARAMETER:  IO.TimeoutMs (success)",
                                                       "RENAME_PARAMETER:  IO.msTimeout to IO.TimeoutMs"}));

    // Renaming to a different spelling of the same name takes the new spelling.
    ASSERT_EQ(store().Rename("IO.TIMEOUTMS", "io.timeoutms"), 1);
    // The entry now carries the spelling passed as the new name.
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.TIMEOUTMS"}));
    // The only entry matching the new name is the one being moved, so the delete step reports it
    // as absent.
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"DELETE_PARAMETER:  IO.TIMEOUTMS (failed, does not exist)",
                                                       "RENAME_PARAMETER:  io.timeoutms to IO.TIMEOUTMS"}));
}

TEST_F(ConfigStore, RenameOfAnAbsentOrNullNameChangesNothing)
{
    store().SetNumber("IO.TimeoutMs", 900);
    // Renaming from an absent name returns 0, and the existing target stays as it was.
    EXPECT_EQ(store().Rename("IO.TimeoutMs", "IO.msTimeout"), 0);
    EXPECT_EQ(store().Rename(nullptr, "IO.TimeoutMs"), 0);
    EXPECT_EQ(store().Rename("IO.Other", nullptr), 0);
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.TimeoutMs"}));
    EXPECT_EQ(store().GetNumber("IO.TimeoutMs", 0), 900u);
    // A failed rename writes no log line, not even the delete step.
    EXPECT_TRUE(NewMessages().empty());
}

// Names handed in may be the store's own keys (from ForEach); they must stay readable
// until the operation has logged them.
TEST_F(ConfigStore, DeleteAndRenameAcceptNamesThatPointIntoTheStoresOwnKeys)
{
    store().SetNumber("IO.Ethernet.PingTimeout", 1);
    store().SetNumber("IO.Ethernet.PingTimeoutMs", 2);
    store().SetNumber("IO.RAS.CommandTimeoutSecondsLong", 3);
    const char* oldKey = nullptr;
    const char* newKey = nullptr;
    const char* deletedKey = nullptr;
    // ForEach passes the store's own key strings, so these pointers point into the store's keys.
    store().ForEach([&](const std::string& name, HVALUE) {
        if (name == "IO.Ethernet.PingTimeout")
            oldKey = name.c_str();
        else if (name == "IO.Ethernet.PingTimeoutMs")
            newKey = name.c_str();
        else
            deletedKey = name.c_str();
    });

    // newKey points at the key of the entry that this rename deletes, yet both log lines must
    // still read it.
    ASSERT_EQ(store().Rename(newKey, oldKey), 1);
    // Here the name points at the key of the entry being deleted.
    ASSERT_EQ(store().Delete(deletedKey), 1);
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.Ethernet.PingTimeoutMs"}));
    // The value 1 from "IO.Ethernet.PingTimeout" now lives under the longer name.
    EXPECT_EQ(store().GetNumber("IO.Ethernet.PingTimeoutMs", 0), 1u);
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{
                                 "DELETE_PARAMETER:  IO.Ethernet.PingTimeoutMs (success)",
                                 "RENAME_PARAMETER:  IO.Ethernet.PingTimeout to IO.Ethernet.PingTimeoutMs",
                                 "DELETE_PARAMETER:  IO.RAS.CommandTimeoutSecondsLong (success)",
                             }));
}

} // namespace
