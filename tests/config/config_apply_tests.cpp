// Applying arrays of names and values at run time.
#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace configtest;

namespace {

using ApplyArray = StoreTest;

// A nested array is walked in place, so its pairs come after those before it; names come back in
// that order, the I32 value keeps its type, and each setting logs one SET_PARAMETER line.
TEST_F(ApplyArray, NestedArraysSetEveryParameterAndReportTheNamesInOrder)
{
    ValueRef array(
        NewValueArray({NewStr("IO.TimeoutMs"), NewU32(3000), NewValueArray({NewStr("IO.Log.Enable"), NewI32(1)})}));
    std::string error = "untouched";
    std::vector<std::string> names;
    ASSERT_EQ(store().ApplyParameterArray(array.Get(), error, names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"IO.TimeoutMs", "IO.Log.Enable"}));
    EXPECT_EQ(store().GetNumber("IO.TimeoutMs", 0), 3000u);
    EXPECT_EQ(store().GetFlag("IO.Log.Enable", 0), 1);
    EXPECT_EQ(hvGetType(HeldHandle(store(), "IO.Log.Enable")), HV_I32);
    EXPECT_EQ(NewMessages(),
              (std::vector<std::string>{"SET_PARAMETER: IO.TimeoutMs = 3000", "SET_PARAMETER: IO.Log.Enable = 1"}));
}

TEST_F(ApplyArray, AnArrayOfStringsIsReadAsAlternatingNamesAndTextValues)
{
    // The existing io.type keeps its spelling while its value is replaced, which shows that names
    // match without regard to case; Names sorts the same way.
    store().SetText("io.type", "Serial");
    ValueRef array(NewStringArray({"IO.Type", "Ethernet", "IO.Ethernet.MainIP", "127.0.0.1"}));
    std::string error;
    std::vector<std::string> names;
    ASSERT_EQ(store().ApplyParameterArray(array.Get(), error, names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"IO.Type", "IO.Ethernet.MainIP"}));
    EXPECT_EQ(Names(store()), (std::vector<std::string>{"IO.Ethernet.MainIP", "io.type"}));
    std::string text;
    store().GetText("IO.Type", nullptr, text);
    EXPECT_EQ(text, "Ethernet");
    // Text values are logged in single quotes and numbers are logged bare.
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"SET_PARAMETER: IO.Type = 'Ethernet'",
                                                       "SET_PARAMETER: IO.Ethernet.MainIP = '127.0.0.1'"}));
}

TEST_F(ApplyArray, NullElementsAreSkippedAndAnEmptyArraySucceeds)
{
    // Null elements are skipped wherever they stand and do not break the pairing of names and
    // values.
    ValueRef array(NewValueArray({NewNull(), NewStr("A"), NewU32(1), NewNull()}));
    ValueRef empty(NewValueArray({}));
    std::string error;
    std::vector<std::string> names;
    // An empty array sets nothing and still returns 1.
    EXPECT_EQ(store().ApplyParameterArray(empty.Get(), error, names), 1);
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(store().ApplyParameterArray(array.Get(), error, names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"A"}));
    EXPECT_EQ(store().GetNumber("A", 0), 1u);
}

TEST_F(ApplyArray, StopsAtTheFirstErrorWithItsTextAndKeepsWhatWasSetBefore)
{
    struct Case {
        HVALUE array;
        const char* error;
        std::vector<std::string> namesSet;
    };
    // Each case gives its error text and the names set before the failure, which stay in the
    // store; a failure inside a nested array gets one [element N] prefix per enclosing array,
    // where N is that array's index in its parent.
    const Case cases[] = {
        {0, "NULL HVALUE passed", {}},
        {NewU32(5), "HVALUE is not a valid array (type is 6)", {}},
        {NewU8Array({1, 2}), "HVALUE is not a valid array (type is 130)", {}},
        {NewValueArray({NewStr("IO.TimeoutMs")}), "Array ended after string 'IO.TimeoutMs' (element 0)", {}},
        {NewValueArray({NewStr("A"), NewU32(1), NewU32(7)}), "Element 2 type is 6", {"A"}},
        {NewValueArray({NewStr("A"), NewU32(1), NewValueArray({NewStr("B"), NewU32(2), NewValueArray({NewStr("C")})})}),
         "[element 2] [element 2] Array ended after string 'C' (element 0)",
         {"A", "B"}},
        {NewValueArray({NewNull(), NewU8Array({1})}), "[element 1] HVALUE is not a valid array (type is 130)", {}},
        {NewStringArray({"A", "x", "B"}), "Array ended after string 'B' (element 2)", {"A"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store, so names set by one case do not show in the next.
        CConfigData fresh(globals_);
        std::string error;
        std::vector<std::string> names;
        EXPECT_EQ(fresh.ApplyParameterArray(c.array, error, names), 0) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(names, c.namesSet) << c.error;
        EXPECT_EQ(Names(fresh), c.namesSet) << c.error;
        // Each case's array was created here and is released after use; the null case has nothing
        // to release.
        if (c.array != 0)
            hvRelease(c.array);
    }
}

TEST_F(ApplyArray, ListElementIsRefusedWithItsType)
{
    // NewValueArray takes over the elements it is given, so the list gets an extra reference for
    // the ValueRef to keep.
    ValueRef list(hvCreate());
    hvMakeArray(list.Get(), HV_LIST, 0);
    hvAddRef(list.Get());
    ValueRef array(NewValueArray({list.Get()}));
    std::string error;
    std::vector<std::string> names;
    EXPECT_EQ(store().ApplyParameterArray(array.Get(), error, names), 0);
    EXPECT_EQ(error, "Element 0 type is 12");
}

// Arrays nested as deep as the limit are applied; one level more is refused before the
// walk could exhaust the stack.
TEST_F(ApplyArray, NestingBeyondTheLimitIsRefused)
{
    // Builds the given number of arrays: the innermost holds the Deep pair, and each further level
    // wraps the one before as its only element.
    auto nested = [](unsigned arrays) {
        HVALUE array = NewValueArray({NewStr("Deep"), NewU32(1)});
        for (unsigned i = 1; i < arrays; ++i)
            array = NewValueArray({array});
        return array;
    };
    std::string error;
    std::vector<std::string> names;
    // kMaxArrayNesting + 1 arrays means the outer array plus the limit of nested levels, which is
    // still accepted.
    ValueRef deepest(nested(CConfigData::kMaxArrayNesting + 1));
    EXPECT_EQ(store().ApplyParameterArray(deepest.Get(), error, names), 1) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"Deep"}));

    store().Clear();
    names.clear();
    ValueRef tooDeep(nested(CConfigData::kMaxArrayNesting + 2));
    EXPECT_EQ(store().ApplyParameterArray(tooDeep.Get(), error, names), 0);
    std::string expected;
    // The refused walk writes one [element 0] prefix for each enclosing array it entered, limit +
    // 1 of them, before the depth error.
    for (unsigned i = 0; i <= CConfigData::kMaxArrayNesting; ++i)
        expected += "[element 0] ";
    expected += "Arrays nested deeper than 32 levels";
    EXPECT_EQ(error, expected);
    // Nothing was set, because the error came before the walk reached the innermost pair.
    EXPECT_EQ(store().Count(), 0u);
}

} // namespace
