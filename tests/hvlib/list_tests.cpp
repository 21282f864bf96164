// Lists: appending, walking with a caller-held position, and the references a list keeps.
#include "hv_test_support.h"

#include <vector>

namespace {

using hvtest::Held;

// pos is the caller-held cursor: hvListFirst sets it and each hvListNext advances it until 0 comes
// back. The handles collected are the list's own, and Walk releases none of them.
std::vector<HVALUE> Walk(HVALUE list)
{
    std::vector<HVALUE> items;
    uintptr_t pos = 0;
    for (HVALUE item = hvListFirst(list, &pos); item != 0; item = hvListNext(list, &pos))
        items.push_back(item);
    return items;
}

// A list has type HV_LIST but does not count as an array. All reads of an empty list give 0.
TEST(Lists, AnEmptyListHasNoItems)
{
    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    EXPECT_EQ(hvGetType(list), HV_LIST);
    EXPECT_FALSE(hvIsArray(list));
    EXPECT_EQ(hvGetCount(list), 0);
    EXPECT_EQ(hvListCount(list), 0);
    uintptr_t pos = 0;
    EXPECT_EQ(hvListFirst(list, &pos), 0u);
    EXPECT_EQ(hvListNext(list, &pos), 0u);
    EXPECT_EQ(hvGetElemValue(list, 0), 0u);

    Held alsoList;
    // Adding HV_ARRAY to HV_LIST still yields type HV_LIST.
    ASSERT_TRUE(hvMakeArray(alsoList, HV_LIST | HV_ARRAY, 0));
    EXPECT_EQ(hvGetType(alsoList), HV_LIST);
}

TEST(Lists, AppendKeepsOrderAndWalksEndWithZero)
{
    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    Held a, b;
    ASSERT_TRUE(hvSetI32(a, 1));
    ASSERT_TRUE(hvSetStr(b, "two"));
    ASSERT_TRUE(hvListAppend(list, a));
    ASSERT_TRUE(hvListAppend(list, b));
    // The walk returns the appended handles themselves, so a appears twice as the same handle.
    ASSERT_TRUE(hvListAppend(list, a)); // the same value twice is two items
    EXPECT_EQ(hvListCount(list), 3);
    EXPECT_EQ(hvGetCount(list), 3);
    EXPECT_EQ(Walk(list), (std::vector<HVALUE>{a, b, a}));

    uintptr_t pos = 0;
    ASSERT_EQ(hvListFirst(list, &pos), a.get());
    EXPECT_EQ(hvListNext(list, &pos), b.get());
    EXPECT_EQ(hvListNext(list, &pos), a.get());
    EXPECT_EQ(hvListNext(list, &pos), 0u);
    // Past the end, further calls keep returning 0.
    EXPECT_EQ(hvListNext(list, &pos), 0u);
    // Appending during a walk extends it.
    Held c;
    // pos is still usable after reaching the end: the next call with it returns the item appended
    // later.
    ASSERT_TRUE(hvListAppend(list, c));
    EXPECT_EQ(hvListNext(list, &pos), c.get());

    // Items read as elements too.
    int32_t x = 0;
    ASSERT_TRUE(hvGetElemI32(list, 0, &x));
    EXPECT_EQ(x, 1);
    // hvGetElemValue on a list returns the item's own handle. Held releases it like any handle the
    // caller owns.
    Held second(hvGetElemValue(list, 1));
    EXPECT_EQ(second.get(), b.get());
}

// The list keeps its own reference: after the caller's Release the item still reads 77. Releasing
// the list drops the last reference, and the borrowed handle then fails.
TEST(Lists, BorrowedItemsStayValidWhileTheListHoldsThem)
{
    const HVALUE list = hvCreate();
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    const HVALUE item = hvCreate();
    ASSERT_TRUE(hvSetU32(item, 77));
    ASSERT_TRUE(hvListAppend(list, item));
    ASSERT_TRUE(hvRelease(item));

    uintptr_t pos = 0;
    const HVALUE borrowed = hvListFirst(list, &pos);
    ASSERT_EQ(borrowed, item);
    uint32_t x = 0;
    ASSERT_TRUE(hvGetU32(borrowed, &x));
    EXPECT_EQ(x, 77u);

    ASSERT_TRUE(hvRelease(list));
    EXPECT_FALSE(hvGetU32(borrowed, &x));
}

TEST(Lists, AppendRefusesNonListsMissingItemsAndAFullList)
{
    Held array;
    // An HV_HVAL array is not a list, so appending is refused and list reads give 0.
    ASSERT_TRUE(hvMakeArray(array, HV_HVAL, 0));
    Held item;
    EXPECT_FALSE(hvListAppend(array, item));
    EXPECT_EQ(hvListCount(array), 0);
    uintptr_t pos = 0;
    EXPECT_EQ(hvListFirst(array, &pos), 0u);

    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    EXPECT_FALSE(hvListAppend(list, 0));
    EXPECT_EQ(hvListFirst(list, nullptr), 0u);
    // UINT16_MAX (65535) appends of the same item succeed. The next one is refused and the count
    // stays at 65535.
    for (uint32_t k = 0; k < UINT16_MAX; ++k)
        ASSERT_TRUE(hvListAppend(list, item)) << k;
    EXPECT_FALSE(hvListAppend(list, item));
    EXPECT_EQ(hvListCount(list), UINT16_MAX);
}

TEST(Lists, MakeArrayOfListTypeGivesNullItems)
{
    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 2));
    const std::vector<HVALUE> items = Walk(list);
    ASSERT_EQ(items.size(), 2u);
    // MakeArray on a list gives two separate null items, not one shared one.
    EXPECT_NE(items[0], items[1]);
    EXPECT_EQ(hvGetType(items[0]), HV_NULL);
    ASSERT_TRUE(hvSetElemR64(list, 1, 0.5));
    double r = 0;
    ASSERT_TRUE(hvGetElemR64(list, 1, &r));
    EXPECT_EQ(r, 0.5);
    // The replaced item was the list's alone and is gone.
    EXPECT_EQ(hvGetType(items[1]), HV_NULL);
    EXPECT_FALSE(hvAddRef(items[1]));
}

} // namespace
