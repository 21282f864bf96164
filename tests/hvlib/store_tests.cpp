// The store from the inside, with a store of the test's own: every failure path gives back
// what it took from the table, a full table fails cleanly, and deep values are copied and
// released without recursion.
#include "elements.h"
#include "flat.h"
#include "store.h"
#include "typed_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hv::Store;

HVALUE NewArray(Store& store, uint8_t type, uint16_t count)
{
    const HVALUE h = store.AddNull();
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(h != 0 && hv::MakeArray(store, *store.Find(h), type, count));
    return h;
}

// [ list[ STR[2], U16 ], I32 ]: five values (the I32 element given a value of its own, as
// when a handle to it was asked for).
HVALUE NewNested(Store& store)
{
    const HVALUE root = NewArray(store, HV_HVAL, 2);
    const HVALUE list = NewArray(store, HV_LIST, 0);
    const HVALUE texts = NewArray(store, HV_STR, 2);
    const std::string text = "abc";
    EXPECT_TRUE(hv::WriteElement(store, *store.Find(texts), 1, hv::RefOf(text)));
    hv::Value& listValue = *store.Find(list);
    listValue.data.children.push_back(texts); // the list takes our reference
    const HVALUE number = store.AddNull();
    hv::WriteScalar(store, *store.Find(number), hv::RefOf(uint16_t{7}));
    listValue.data.children.push_back(number);
    EXPECT_TRUE(hv::WriteElementValue(store, *store.Find(root), 0, list));
    store.Release(list);
    EXPECT_TRUE(hv::WriteElement(store, *store.Find(root), 1, hv::RefOf(int32_t{-5})));
    store.Release(hv::ElementValue(store, *store.Find(root), 1));
    return root;
}

std::vector<uint8_t> ImageOf(Store& store, HVALUE v)
{
    std::vector<uint8_t> image(hv::FlatSize(store, *store.Find(v)));
    EXPECT_TRUE(hv::WriteFlat(store, *store.Find(v), image.data(), static_cast<uint32_t>(image.size())));
    return image;
}

TEST(Store, RefusedAndAcceptedImagesLeaveNoValuesBehind)
{
    Store store;
    const HVALUE root = NewNested(store);
    ASSERT_EQ(store.Live(), 5u);
    const std::vector<uint8_t> image = ImageOf(store, root);
    for (uint32_t length = 0; length < image.size(); ++length) {
        ASSERT_EQ(hv::ReadFlat(store, image.data(), length), 0u);
        ASSERT_EQ(store.Live(), 5u) << "prefix of " << length;
    }
    for (size_t at = 0; at < image.size(); ++at) {
        std::vector<uint8_t> damaged = image;
        damaged[at] ^= 0x81;
        const HVALUE back = hv::ReadFlat(store, damaged.data(), static_cast<uint32_t>(damaged.size()));
        if (back != 0)
            store.Release(back);
        ASSERT_EQ(store.Live(), 5u) << "byte " << at;
    }
    store.Release(root);
    EXPECT_EQ(store.Live(), 0u);
}

TEST(Store, AFullTableFailsEveryCreationCleanly)
{
    Store store(8);
    const HVALUE root = NewNested(store); // 5 of 8
    const std::vector<uint8_t> image = ImageOf(store, root);

    // Each of these needs more than the 3 free places; each must leave all as it was.
    EXPECT_EQ(store.Clone(*store.Find(root)), 0u);
    EXPECT_EQ(store.Live(), 5u);
    EXPECT_EQ(hv::ReadFlat(store, image.data(), static_cast<uint32_t>(image.size())), 0u);
    EXPECT_EQ(store.Live(), 5u);
    const HVALUE spare = store.AddNull();
    ASSERT_NE(spare, 0u);
    EXPECT_FALSE(hv::MakeArray(store, *store.Find(spare), HV_LIST, 3));
    EXPECT_EQ(store.Find(spare)->data.type, HV_NULL);
    EXPECT_EQ(store.Live(), 6u);

    // Fill the table; then even one new value is refused.
    const HVALUE a = store.AddNull();
    const HVALUE b = store.AddNull();
    ASSERT_NE(b, 0u);
    EXPECT_EQ(store.AddNull(), 0u);
    // A number written to an element of an array of values is kept in place and needs no
    // handle (the element's own value goes); a handle to it then does not fit, and the
    // element stays as it was.
    EXPECT_TRUE(hv::WriteElement(store, *store.Find(root), 1, hv::RefOf(1.5)));
    EXPECT_EQ(store.Live(), 7u);
    const HVALUE c = store.AddNull();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(hv::ElementValue(store, *store.Find(root), 1), 0u);
    EXPECT_EQ(store.Live(), 8u);
    double kept = 0;
    hv::ScalarRef element;
    ASSERT_TRUE(hv::ReadElement(store, *store.Find(root), 1, element));
    ASSERT_TRUE(hv::ToReal64(element, kept));
    EXPECT_EQ(kept, 1.5);

    for (HVALUE h : {a, b, c, spare, root})
        store.Release(h);
    EXPECT_EQ(store.Live(), 0u);
}

// A chain `levels` deep, built from the top so that each link is a fresh value.
HVALUE NewChain(Store& store, uint32_t levels)
{
    const HVALUE top = NewArray(store, HV_HVAL, 1);
    HVALUE current = top;
    for (uint32_t k = 1; k < levels; ++k) {
        const HVALUE next = NewArray(store, HV_HVAL, 1);
        EXPECT_TRUE(hv::WriteElementValue(store, *store.Find(current), 0, next));
        store.Release(next); // borrowed from here on; current holds it
        current = next;
    }
    return top;
}

TEST(Store, DeepValuesAreCopiedAndReleasedWithoutRecursion)
{
    constexpr uint32_t kLevels = 200000;
    Store store;
    const HVALUE chain = NewChain(store, kLevels);
    // Each level's array was made with one null element kept in place, which the next level
    // replaced; the last level's element is still null and in place.
    ASSERT_EQ(store.Live(), kLevels);
    EXPECT_EQ(hv::FlatSize(store, *store.Find(chain)), 0u); // far too deep for an image
    const HVALUE copy = store.Clone(*store.Find(chain));
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(store.Live(), 2 * kLevels);
    // The copy holds nothing of the original: releasing the original leaves it whole.
    store.Release(chain);
    EXPECT_EQ(store.Live(), kLevels);
    uint32_t depth = 1;
    const hv::Value* level = store.Find(copy);
    while (level != nullptr && level->data.type == hv::kValueArray && level->data.children.size() == 1 &&
           level->data.children[0] != 0) {
        level = store.Find(level->data.children[0]);
        ++depth;
    }
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->data.InPlace(0));
    EXPECT_EQ(level->data.InPlaceKind(0), HV_NULL);
    EXPECT_EQ(depth, kLevels);
    store.Release(copy);
    EXPECT_EQ(store.Live(), 0u);
}

} // namespace

// Released values are kept for reuse: whatever they held (texts, numbers, element handles,
// quality, timestamp, getter texts), they come back as new null values, and an element
// written into one holds that element alone.
TEST(Store, ReleasedValuesComeBackAsNewNullValues)
{
    Store store(64);
    const HVALUE root = NewNested(store);
    hv::Value& rootValue = *store.Find(root);
    for (HVALUE child : rootValue.data.children) {
        store.Find(child)->quality = 0;
        store.Find(child)->timestamp = 5.0;
    }
    ASSERT_NE(hv::ElementText(store, rootValue, 1), nullptr); // a getter text for -5
    store.Release(root);
    EXPECT_EQ(store.Live(), 0u);

    std::vector<HVALUE> fresh;
    for (int i = 0; i < 6; ++i) {
        const HVALUE h = store.AddNull();
        ASSERT_NE(h, 0u);
        const hv::Value& v = *store.Find(h);
        EXPECT_EQ(v.data.type, HV_NULL) << i;
        EXPECT_TRUE(v.data.cells.empty() && v.data.strings.empty() && v.data.children.empty() && v.data.kinds.empty())
            << i;
        EXPECT_EQ(v.quality, HV_QUALITY_GOOD) << i;
        EXPECT_EQ(v.timestamp, 0.0) << i;
        EXPECT_TRUE(v.texts.empty()) << i;
        fresh.push_back(h);
    }
    for (HVALUE h : fresh)
        store.Release(h);

    const HVALUE array = NewArray(store, HV_HVAL, 3);
    ASSERT_TRUE(hv::WriteElement(store, *store.Find(array), 1, hv::RefOf(uint16_t{9})));
    const std::string text = "xy";
    ASSERT_TRUE(hv::WriteElement(store, *store.Find(array), 2, hv::RefOf(text)));
    // The elements get values of their own, from the kept ones, when handles are asked for.
    for (uint16_t i : {1, 2})
        store.Release(hv::ElementValue(store, *store.Find(array), i));
    const hv::Value& number = *store.Find(store.Find(array)->data.children[1]);
    EXPECT_EQ(number.data.type, HV_U16);
    ASSERT_EQ(number.data.cells.size(), 1u);
    EXPECT_EQ(number.data.cells[0].u, 9u);
    EXPECT_TRUE(number.data.strings.empty());
    const hv::Value& words = *store.Find(store.Find(array)->data.children[2]);
    EXPECT_EQ(words.data.type, HV_STR);
    EXPECT_TRUE(words.data.cells.empty());
    ASSERT_EQ(words.data.strings.size(), 1u);
    EXPECT_EQ(words.data.strings[0], "xy");
    store.Release(array);
    EXPECT_EQ(store.Live(), 0u);
}
