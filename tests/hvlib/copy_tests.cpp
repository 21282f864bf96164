// Copy, clone and clear: what they carry over, and that deep copies share nothing.
#include "hv_test_support.h"

namespace {

using hvtest::FlatImage;
using hvtest::Held;
using hvtest::TextOf;

// An array of values holding a list, which holds a U16 array and a string.
HVALUE MakeNested()
{
    const HVALUE root = hvCreate();
    Held list;
    Held numbers;
    Held text;
    EXPECT_TRUE(hvMakeArray(list, HV_LIST, 0));
    EXPECT_TRUE(hvMakeArray(numbers, HV_U16, 2));
    EXPECT_TRUE(hvSetElemU16(numbers, 1, 500));
    EXPECT_TRUE(hvSetQuality(numbers, 64));
    EXPECT_TRUE(hvSetStr(text, "inner"));
    EXPECT_TRUE(hvSetTimestamp(text, 12.5));
    EXPECT_TRUE(hvListAppend(list, numbers));
    EXPECT_TRUE(hvListAppend(list, text));
    EXPECT_TRUE(hvMakeArray(root, HV_HVAL, 2));
    EXPECT_TRUE(hvSetElemValue(root, 0, list));
    EXPECT_TRUE(hvSetElemI32(root, 1, -9));
    EXPECT_TRUE(hvSetQuality(root, 8));
    EXPECT_TRUE(hvSetTimestamp(root, 1000.25));
    return root;
}

HVALUE ListItem(HVALUE root, uintptr_t index)
{
    Held list(hvGetElemValue(root, 0));
    uintptr_t pos = 0;
    HVALUE item = hvListFirst(list, &pos);
    while (item != 0 && index-- > 0)
        item = hvListNext(list, &pos);
    return item; // borrowed; root keeps it alive
}

TEST(Copy, CopyCarriesTypeDataQualityAndTimestampDeeply)
{
    Held source(MakeNested());
    const std::vector<uint8_t> before = FlatImage(source);
    Held target;
    ASSERT_TRUE(hvSetStr(target, "overwritten"));
    ASSERT_TRUE(hvCopy(target, source));
    EXPECT_EQ(FlatImage(target), before);
    EXPECT_EQ(hvGetQuality(target), 8);
    EXPECT_EQ(hvGetTimestamp(target), 1000.25);

    // Nothing is shared: every nested value has its own handle, and changes stay on their side.
    Held sourceList(hvGetElemValue(source, 0));
    Held targetList(hvGetElemValue(target, 0));
    EXPECT_NE(sourceList.get(), targetList.get());
    EXPECT_NE(ListItem(source, 0), ListItem(target, 0));
    ASSERT_TRUE(hvSetElemU16(ListItem(target, 0), 1, 7));
    ASSERT_TRUE(hvSetStr(ListItem(target, 1), "changed"));
    ASSERT_TRUE(hvSetElemI32(target, 1, 0));
    EXPECT_EQ(FlatImage(source), before);
    ASSERT_TRUE(hvSetElemU16(ListItem(source, 0), 0, 1));
    uint16_t x = 0;
    ASSERT_TRUE(hvGetElemU16(ListItem(target, 0), 0, &x));
    EXPECT_EQ(x, 0);
}

TEST(Copy, CloneIsANewIndependentHandle)
{
    const HVALUE source = MakeNested();
    const std::vector<uint8_t> image = FlatImage(source);
    Held clone(hvClone(source));
    ASSERT_NE(clone.get(), 0u);
    EXPECT_NE(clone.get(), source);
    ASSERT_TRUE(hvRelease(source));
    EXPECT_EQ(FlatImage(clone), image);
    EXPECT_EQ(TextOf(ListItem(clone, 1)), "inner");
}

TEST(Copy, CopyOntoItselfOrFromItsOwnContainerIsSafe)
{
    Held root(MakeNested());
    const std::vector<uint8_t> image = FlatImage(root);
    ASSERT_TRUE(hvCopy(root, root));
    EXPECT_EQ(FlatImage(root), image);

    // The list inside root becomes a copy of root: it then holds a copy of its old self, not
    // itself.
    Held list(hvGetElemValue(root, 0));
    ASSERT_TRUE(hvCopy(list, root));
    EXPECT_EQ(hvGetType(list), HV_HVAL | HV_ARRAY);
    Held inner(hvGetElemValue(list, 0));
    EXPECT_EQ(hvGetType(inner), HV_LIST);
    EXPECT_EQ(hvListCount(inner), 2);
    EXPECT_NE(hvGetFlatSize(root), 0u);
}

TEST(Copy, ClearGoesBackToANewValueAndDropsWhatItHeld)
{
    Held root(MakeNested());
    const HVALUE list = hvGetElemValue(root, 0);
    ASSERT_TRUE(hvRelease(list)); // borrowed from here on
    ASSERT_TRUE(hvClear(root));
    EXPECT_EQ(hvGetType(root), HV_NULL);
    EXPECT_EQ(hvGetCount(root), 0);
    EXPECT_EQ(hvGetQuality(root), HV_QUALITY_GOOD);
    EXPECT_EQ(hvGetTimestamp(root), 0.0);
    EXPECT_FALSE(hvAddRef(list));
    Held fresh;
    EXPECT_EQ(FlatImage(root), FlatImage(fresh));
}

TEST(Copy, SettersAndMakeArrayKeepQualityAndTimestamp)
{
    Held v;
    ASSERT_TRUE(hvSetQuality(v, 0));
    ASSERT_TRUE(hvSetTimestamp(v, 5.5));
    ASSERT_TRUE(hvSetI32(v, 1));
    ASSERT_TRUE(hvMakeArray(v, HV_STR, 2));
    ASSERT_TRUE(hvSetStr(v, "x"));
    EXPECT_EQ(hvGetQuality(v), 0);
    EXPECT_EQ(hvGetTimestamp(v), 5.5);
}

} // namespace
