// Arrays: scalars as arrays of one, making arrays of every type, typed arrays, arrays of
// values and the references they hold.
#include "hv_test_support.h"

#include <string>

namespace {

using hvtest::Held;
using hvtest::TextOf;

TEST(Arrays, AScalarIsAnArrayOfOneElement)
{
    Held v;
    ASSERT_TRUE(hvSetI32(v, 7));
    EXPECT_EQ(hvGetCount(v), 1);
    EXPECT_FALSE(hvIsArray(v));
    int32_t x = 0;
    EXPECT_TRUE(hvGetElemI32(v, 0, &x));
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(hvGetElemI32(v, 1, &x));
    EXPECT_FALSE(hvSetElemI32(v, 1, 8));

    // Setting element 0 makes the value a scalar of the setter's type, keeping its quality
    // and timestamp; on null as well.
    ASSERT_TRUE(hvSetQuality(v, 24));
    ASSERT_TRUE(hvSetTimestamp(v, 99.5));
    ASSERT_TRUE(hvSetElemU16(v, 0, 500));
    EXPECT_EQ(hvGetType(v), HV_U16);
    EXPECT_EQ(hvGetQuality(v), 24);
    EXPECT_EQ(hvGetTimestamp(v), 99.5);
    Held null;
    EXPECT_FALSE(hvGetElemI32(null, 0, &x));
    EXPECT_EQ(hvGetElemValue(null, 0), 0u);
    ASSERT_TRUE(hvSetElemI8(null, 0, -3));
    EXPECT_EQ(hvGetType(null), HV_I8);

    // Element 0 as a value is a new scalar with the element's data and fresh attributes.
    Held element(hvGetElemValue(v, 0));
    ASSERT_NE(element.get(), 0u);
    EXPECT_NE(element.get(), v.get());
    EXPECT_EQ(hvGetType(element), HV_U16);
    EXPECT_EQ(hvGetQuality(element), HV_QUALITY_GOOD);
    EXPECT_EQ(hvGetTimestamp(element), 0.0);
    uint16_t u16 = 0;
    EXPECT_TRUE(hvGetU16(element, &u16));
    EXPECT_EQ(u16, 500);

    // A scalar takes element 0 from a scalar value, not from an array.
    Held source;
    ASSERT_TRUE(hvSetStr(source, "from a value"));
    ASSERT_TRUE(hvSetElemValue(v, 0, source));
    EXPECT_EQ(TextOf(v), "from a value");
    EXPECT_EQ(hvGetQuality(v), 24);
    Held array;
    ASSERT_TRUE(hvMakeArray(array, HV_U8, 2));
    EXPECT_FALSE(hvSetElemValue(v, 0, array));
    EXPECT_FALSE(hvSetElemValue(v, 1, source));
}

TEST(Arrays, MakeArrayBuildsEveryElementTypeWithEmptyElements)
{
    for (uint8_t type = HV_I8; type <= HV_LIST; ++type) {
        for (uint8_t code : {type, static_cast<uint8_t>(type | HV_ARRAY)}) {
            Held v;
            ASSERT_TRUE(hvSetQuality(v, 3));
            ASSERT_TRUE(hvMakeArray(v, code, 4)) << int(code);
            const uint8_t expectedType = type == HV_LIST ? uint8_t(HV_LIST) : static_cast<uint8_t>(type | HV_ARRAY);
            EXPECT_EQ(hvGetType(v), expectedType) << int(code);
            EXPECT_EQ(hvIsArray(v) != 0, type != HV_LIST) << int(code);
            EXPECT_EQ(hvGetCount(v), 4) << int(code);
            EXPECT_EQ(hvGetQuality(v), 3) << int(code);
            for (uint16_t i = 0; i < 4; ++i) {
                if (type == HV_HVAL || type == HV_LIST) {
                    Held element(hvGetElemValue(v, i));
                    EXPECT_EQ(hvGetType(element), HV_NULL) << int(code);
                } else if (type == HV_STR) {
                    const char* s = nullptr;
                    ASSERT_TRUE(hvGetElemStr(v, i, &s));
                    EXPECT_STREQ(s, "");
                } else {
                    double x = -1;
                    ASSERT_TRUE(hvGetElemR64(v, i, &x)) << int(code);
                    EXPECT_EQ(x, 0.0) << int(code);
                }
            }
        }
    }
    Held big;
    ASSERT_TRUE(hvMakeArray(big, HV_U8, UINT16_MAX));
    EXPECT_EQ(hvGetCount(big), UINT16_MAX);
    ASSERT_TRUE(hvMakeArray(big, HV_R64, 0));
    EXPECT_EQ(hvGetType(big), HV_R64 | HV_ARRAY);
    EXPECT_EQ(hvGetCount(big), 0);
}

TEST(Arrays, MakeArrayRefusesTypesWithoutElementsAndKeepsTheValue)
{
    Held v;
    ASSERT_TRUE(hvSetI32(v, 5));
    for (uint8_t code : {uint8_t(HV_NULL), uint8_t(HV_ARRAY), uint8_t(13), uint8_t(0x8D), uint8_t(0xFF)})
        EXPECT_FALSE(hvMakeArray(v, code, 2)) << int(code);
    int32_t x = 0;
    EXPECT_TRUE(hvGetI32(v, &x));
    EXPECT_EQ(x, 5);
}

TEST(Arrays, ArrayOfValuesStoresNewScalarsAndConvertsThemBack)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 4));
    EXPECT_EQ(hvGetType(a), HV_HVAL | HV_ARRAY);
    ASSERT_TRUE(hvSetElemI32(a, 0, 5));
    ASSERT_TRUE(hvSetElemStr(a, 1, "12"));
    ASSERT_TRUE(hvSetElemTime(a, 2, HVTIME{60, 5}));
    EXPECT_FALSE(hvSetElemI32(a, 4, 1));

    const uint8_t types[] = {HV_I32, HV_STR, HV_TIME, HV_NULL};
    for (uint16_t i = 0; i < 4; ++i) {
        Held element(hvGetElemValue(a, i));
        EXPECT_EQ(hvGetType(element), types[i]) << i;
    }
    double r = 0;
    ASSERT_TRUE(hvGetElemR64(a, 0, &r));
    EXPECT_EQ(r, 5.0);
    uint8_t u8 = 0;
    ASSERT_TRUE(hvGetElemU8(a, 1, &u8));
    EXPECT_EQ(u8, 12);
    ASSERT_TRUE(hvGetElemR64(a, 2, &r));
    EXPECT_DOUBLE_EQ(r, 60.005);
    const char* s = nullptr;
    ASSERT_TRUE(hvGetElemStr(a, 0, &s));
    EXPECT_STREQ(s, "5");
    EXPECT_FALSE(hvGetElemR64(a, 3, &r)); // a null element has no number

    // An element that is itself an array is no scalar to convert.
    Held inner;
    ASSERT_TRUE(hvMakeArray(inner, HV_U16, 1));
    ASSERT_TRUE(hvSetElemValue(a, 3, inner));
    EXPECT_FALSE(hvGetElemR64(a, 3, &r));
    EXPECT_FALSE(hvGetElemStr(a, 3, &s));
}

TEST(Arrays, ArrayOfValuesHoldsItsOwnReferences)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 2));
    const HVALUE item = hvCreate();
    ASSERT_TRUE(hvSetU32(item, 1));
    ASSERT_TRUE(hvSetElemValue(a, 0, item));

    // The element is the handle itself: a change through it shows in the array.
    ASSERT_TRUE(hvSetU32(item, 2));
    uint32_t x = 0;
    ASSERT_TRUE(hvGetElemU32(a, 0, &x));
    EXPECT_EQ(x, 2u);
    const HVALUE fetched = hvGetElemValue(a, 0);
    EXPECT_EQ(fetched, item);
    ASSERT_TRUE(hvRelease(fetched)); // the reference hvGetElemValue gave
    ASSERT_TRUE(hvRelease(item));    // our own
    ASSERT_TRUE(hvGetElemU32(a, 0, &x));
    EXPECT_EQ(hvGetType(item), HV_U32); // still alive: the array holds it

    // Holding the element keeps it as it is when the array's element is set: the array gets
    // a new value.
    const HVALUE kept = hvGetElemValue(a, 0);
    ASSERT_TRUE(hvSetElemI32(a, 0, 3));
    ASSERT_TRUE(hvGetU32(kept, &x));
    EXPECT_EQ(x, 2u);
    int32_t y = 0;
    ASSERT_TRUE(hvGetElemI32(a, 0, &y));
    EXPECT_EQ(y, 3);
    const HVALUE replaced = hvGetElemValue(a, 0);
    EXPECT_NE(replaced, kept);
    ASSERT_TRUE(hvRelease(replaced));
    // Let go, the old element went with the array's reference.
    ASSERT_TRUE(hvRelease(kept));
    EXPECT_EQ(hvGetType(kept), HV_NULL);
    EXPECT_FALSE(hvAddRef(kept));
}

TEST(Arrays, MakingAnArrayOfValuesAgainEmptiesItsElementsButNotWhatOthersHold)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 3));
    for (uint16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(hvSetElemU16(a, i, uint16_t(10 + i)));
    // Element 0, given a quality and a time and let go again, is only the array's.
    const HVALUE first = hvGetElemValue(a, 0);
    ASSERT_TRUE(hvSetQuality(first, 0));
    ASSERT_TRUE(hvSetTimestamp(first, 7.0));
    hvRelease(first);
    const HVALUE held = hvGetElemValue(a, 1);
    ASSERT_TRUE(hvSetTimestamp(held, 5.0));

    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 4));
    ASSERT_EQ(hvGetCount(a), 4);
    for (uint16_t i = 0; i < 4; ++i) {
        const HVALUE e = hvGetElemValue(a, i);
        EXPECT_EQ(hvGetType(e), HV_NULL) << i;
        EXPECT_EQ(hvGetQuality(e), HV_QUALITY_GOOD) << i;
        EXPECT_EQ(hvGetTimestamp(e), 0.0) << i;
        EXPECT_NE(e, held) << i;
        hvRelease(e);
    }
    // The element somebody held keeps its contents.
    uint16_t x = 0;
    ASSERT_TRUE(hvGetU16(held, &x));
    EXPECT_EQ(x, 11);
    EXPECT_EQ(hvGetTimestamp(held), 5.0);
    hvRelease(held);
}

// Elements written with the typed setters read back, print, copy and travel in an image
// like values of their own, and become such values, with one handle, once one is asked for.
TEST(Arrays, ElementsWrittenByTypeBehaveAsValuesOfTheirOwn)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 5));
    ASSERT_TRUE(hvSetElemU16(a, 0, 65535));
    ASSERT_TRUE(hvSetElemStr(a, 1, "text"));
    ASSERT_TRUE(hvSetElemTime(a, 2, HVTIME{60, 5}));
    ASSERT_TRUE(hvSetElemR32(a, 4, 0.5f));
    uint16_t u16 = 0;
    ASSERT_TRUE(hvGetElemU16(a, 0, &u16));
    EXPECT_EQ(u16, 65535);
    const char* text = nullptr;
    ASSERT_TRUE(hvGetElemStr(a, 1, &text));
    EXPECT_STREQ(text, "text");
    ASSERT_TRUE(hvGetElemStr(a, 0, &text));
    EXPECT_STREQ(text, "65535");
    double r = 0;
    EXPECT_FALSE(hvGetElemR64(a, 3, &r)); // still null
    HVTIME t{};
    ASSERT_TRUE(hvGetElemTime(a, 2, &t));
    EXPECT_EQ(t.seconds, 60u);
    EXPECT_EQ(t.milliseconds, 5u);

    // A copy and an image hold the same elements.
    Held copy(hvClone(a));
    const std::vector<uint8_t> image = FlatImage(a);
    EXPECT_EQ(FlatImage(copy), image);
    Held back(hvReadFlat(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(back.get(), 0u);
    EXPECT_EQ(FlatImage(back), image);

    const uint8_t types[] = {HV_U16, HV_STR, HV_TIME, HV_NULL, HV_R32};
    for (uint16_t i = 0; i < 5; ++i) {
        const HVALUE first = hvGetElemValue(a, i);
        EXPECT_EQ(hvGetType(first), types[i]) << i;
        EXPECT_EQ(hvGetQuality(first), HV_QUALITY_GOOD) << i;
        EXPECT_EQ(hvGetTimestamp(first), 0.0) << i;
        ASSERT_TRUE(hvSetQuality(first, 7)) << i;
        const HVALUE again = hvGetElemValue(a, i);
        EXPECT_EQ(again, first) << i;
        EXPECT_EQ(hvGetQuality(again), 7) << i;
        hvRelease(again);
        hvRelease(first);
    }
    // The copy is not touched by what happened to the original's elements.
    Held copied(hvGetElemValue(copy, 0));
    EXPECT_EQ(hvGetQuality(copied), HV_QUALITY_GOOD);
    ASSERT_TRUE(hvGetElemU16(a, 0, &u16));
    EXPECT_EQ(u16, 65535);
}

TEST(Arrays, AValueCannotEndUpHoldingItself)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_HVAL, 1));
    Held b;
    ASSERT_TRUE(hvMakeArray(b, HV_HVAL, 1));
    Held list;
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    EXPECT_FALSE(hvSetElemValue(a, 0, a));
    ASSERT_TRUE(hvSetElemValue(b, 0, a));
    ASSERT_TRUE(hvListAppend(list, b));
    EXPECT_FALSE(hvSetElemValue(a, 0, b));
    EXPECT_FALSE(hvSetElemValue(a, 0, list));
    EXPECT_FALSE(hvListAppend(list, list));
    // Sharing one value in two places is fine.
    ASSERT_TRUE(hvListAppend(list, a));
    EXPECT_EQ(hvListCount(list), 2);
    EXPECT_NE(hvGetFlatSize(list), 0u);
}

TEST(Arrays, TypedArraysGiveElementsAsNewValuesAndTakeValuesConverted)
{
    Held a;
    ASSERT_TRUE(hvMakeArray(a, HV_I16, 2));
    ASSERT_TRUE(hvSetElemI16(a, 1, -300));
    ASSERT_TRUE(hvSetQuality(a, 0));
    Held element(hvGetElemValue(a, 1));
    ASSERT_NE(element.get(), 0u);
    EXPECT_EQ(hvGetType(element), HV_I16);
    EXPECT_EQ(hvGetQuality(element), HV_QUALITY_GOOD);
    EXPECT_EQ(hvGetElemValue(a, 2), 0u);
    // The new value is a copy: changing it leaves the array alone.
    ASSERT_TRUE(hvSetI32(element, 1));
    int16_t x = 0;
    ASSERT_TRUE(hvGetElemI16(a, 1, &x));
    EXPECT_EQ(x, -300);

    Held number;
    ASSERT_TRUE(hvSetStr(number, "-12"));
    ASSERT_TRUE(hvSetElemValue(a, 0, number));
    ASSERT_TRUE(hvGetElemI16(a, 0, &x));
    EXPECT_EQ(x, -12);
    ASSERT_TRUE(hvSetU32(number, 40000));
    EXPECT_FALSE(hvSetElemValue(a, 0, number));
    Held array;
    ASSERT_TRUE(hvMakeArray(array, HV_I16, 1));
    EXPECT_FALSE(hvSetElemValue(a, 0, array));
    ASSERT_TRUE(hvGetElemI16(a, 0, &x));
    EXPECT_EQ(x, -12);
}

TEST(Arrays, StringsKeepEveryByteFrom1To255)
{
    std::string all;
    for (int c = 1; c <= 255; ++c)
        all.push_back(static_cast<char>(c));
    Held v;
    ASSERT_TRUE(hvSetStr(v, all.c_str()));
    EXPECT_EQ(TextOf(v), all);
    Held texts;
    ASSERT_TRUE(hvMakeArray(texts, HV_STR, 2));
    ASSERT_TRUE(hvSetElemStr(texts, 1, all.c_str()));
    const char* s = nullptr;
    ASSERT_TRUE(hvGetElemStr(texts, 1, &s));
    EXPECT_EQ(std::string(s), all);

    // Setting a value from its own text is safe.
    const char* own = nullptr;
    ASSERT_TRUE(hvGetStr(v, &own));
    ASSERT_TRUE(hvSetStr(v, own + 10));
    EXPECT_EQ(TextOf(v), all.substr(10));
}

} // namespace
