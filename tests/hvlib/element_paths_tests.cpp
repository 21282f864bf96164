// The element accessors answer the same wherever the element lives: in a scalar, a typed
// array, an array of values that keeps it in place, or a value of its own. The common places
// are served by a short path of their own, so each result is checked against the scalar
// getters, which always go the general way, on a copy of the element.
#include "hv_test_support.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

using hvtest::Held;
using hvtest::TextOf;

constexpr uint16_t kCount = 3;
constexpr uint16_t kIndex = 2;

struct Source {
    const char* name;
    uint8_t type;
    std::function<int(HVALUE, uint16_t)> set;
};

// Where the element is put: a value made ready for it, then the element set at the index
// returned.
struct Holder {
    const char* name;
    std::function<uint16_t(HVALUE, const Source&)> place;
};

using Reading = std::optional<double>;

// The six readings the scalar getters also give: U8, U16, I32, U32, R64 and TIME (as seconds
// and milliseconds folded into one number).
void ReadElement(HVALUE v, uint16_t i, Reading out[6])
{
    uint8_t u8;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    double r64;
    HVTIME t;
    out[0] = hvGetElemU8(v, i, &u8) ? Reading(u8) : std::nullopt;
    out[1] = hvGetElemU16(v, i, &u16) ? Reading(u16) : std::nullopt;
    out[2] = hvGetElemI32(v, i, &i32) ? Reading(i32) : std::nullopt;
    out[3] = hvGetElemU32(v, i, &u32) ? Reading(u32) : std::nullopt;
    out[4] = hvGetElemR64(v, i, &r64) ? Reading(r64) : std::nullopt;
    out[5] = hvGetElemTime(v, i, &t) ? Reading(t.seconds * 1000.0 + t.milliseconds) : std::nullopt;
}

void ReadScalar(HVALUE v, Reading out[6])
{
    uint8_t u8;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    double r64;
    HVTIME t;
    out[0] = hvGetU8(v, &u8) ? Reading(u8) : std::nullopt;
    out[1] = hvGetU16(v, &u16) ? Reading(u16) : std::nullopt;
    out[2] = hvGetI32(v, &i32) ? Reading(i32) : std::nullopt;
    out[3] = hvGetU32(v, &u32) ? Reading(u32) : std::nullopt;
    out[4] = hvGetR64(v, &r64) ? Reading(r64) : std::nullopt;
    out[5] = hvGetTime(v, &t) ? Reading(t.seconds * 1000.0 + t.milliseconds) : std::nullopt;
}

bool Same(const Reading& a, const Reading& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

TEST(ElementPaths, EveryPlaceOfAnElementReadsAsACopyOfItDoes)
{
    const Source sources[] = {
        {"I8 -128", HV_I8, [](HVALUE v, uint16_t i) { return hvSetElemI8(v, i, -128); }},
        {"U8 200", HV_U8, [](HVALUE v, uint16_t i) { return hvSetElemU8(v, i, 200); }},
        {"I16 -5", HV_I16, [](HVALUE v, uint16_t i) { return hvSetElemI16(v, i, -5); }},
        {"U16 65535", HV_U16, [](HVALUE v, uint16_t i) { return hvSetElemU16(v, i, 65535); }},
        {"I32 min", HV_I32, [](HVALUE v, uint16_t i) { return hvSetElemI32(v, i, INT32_MIN); }},
        {"U32 max", HV_U32, [](HVALUE v, uint16_t i) { return hvSetElemU32(v, i, UINT32_MAX); }},
        {"R32 -0.5", HV_R32, [](HVALUE v, uint16_t i) { return hvSetElemR32(v, i, -0.5f); }},
        {"R32 255.5", HV_R32, [](HVALUE v, uint16_t i) { return hvSetElemR32(v, i, 255.5f); }},
        {"R64 2.5", HV_R64, [](HVALUE v, uint16_t i) { return hvSetElemR64(v, i, 2.5); }},
        {"R64 1e40", HV_R64, [](HVALUE v, uint16_t i) { return hvSetElemR64(v, i, 1e40); }},
        {"R64 NaN", HV_R64,
         [](HVALUE v, uint16_t i) { return hvSetElemR64(v, i, std::numeric_limits<double>::quiet_NaN()); }},
        {"TIME {100, 999}", HV_TIME,
         [](HVALUE v, uint16_t i) {
             return hvSetElemTime(v, i, HVTIME{100, 999});
         }},
        {"STR ' 42 '", HV_STR, [](HVALUE v, uint16_t i) { return hvSetElemStr(v, i, " 42 "); }},
    };
    const Holder holders[] = {
        {"scalar", [](HVALUE, const Source&) { return uint16_t(0); }},
        {"scalar of another type",
         [](HVALUE v, const Source& s) { return hvSetU16(v, s.type == HV_U16 ? 1 : 0) ? uint16_t(0) : kCount; }},
        {"typed array", [](HVALUE v, const Source& s) { return hvMakeArray(v, s.type, kCount) ? kIndex : kCount; }},
        {"array of values, in place",
         [](HVALUE v, const Source&) { return hvMakeArray(v, HV_HVAL, kCount) ? kIndex : kCount; }},
        {"array of values, over a text in place",
         [](HVALUE v, const Source&) {
             return hvMakeArray(v, HV_HVAL, kCount) && hvSetElemStr(v, kIndex, "text") ? kIndex : kCount;
         }},
        {"array of values, over a value of its own",
         [](HVALUE v, const Source&) {
             Held own;
             return hvMakeArray(v, HV_HVAL, kCount) && hvSetI32(own, 9) && hvSetElemValue(v, kIndex, own) ? kIndex
                                                                                                          : kCount;
         }},
    };
    for (const Source& source : sources) {
        for (const Holder& holder : holders) {
            const std::string where = std::string(source.name) + " in " + holder.name;
            Held v;
            const uint16_t i = holder.place(v, source);
            ASSERT_LT(i, kCount) << where;
            ASSERT_TRUE(source.set(v, i)) << where;
            Held copy(hvGetElemValue(v, i));
            ASSERT_EQ(hvGetType(copy), source.type) << where;
            Reading element[6];
            Reading scalar[6];
            ReadElement(v, i, element);
            ReadScalar(copy, scalar);
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(Same(element[k], scalar[k])) << where << ", getter " << k;
        }
    }
}

TEST(ElementPaths, ATextHandedOutFollowsTheNextSetOfItsElement)
{
    for (uint8_t type : {uint8_t(HV_U16), uint8_t(HV_HVAL)}) {
        Held v;
        ASSERT_TRUE(hvMakeArray(v, type, kCount));
        ASSERT_TRUE(hvSetElemU16(v, 1, 10));
        const char* text = nullptr;
        ASSERT_TRUE(hvGetElemStr(v, 1, &text));
        EXPECT_STREQ(text, "10");
        ASSERT_TRUE(hvSetElemU16(v, 1, 11));
        ASSERT_TRUE(hvGetElemStr(v, 1, &text));
        EXPECT_STREQ(text, "11") << int(type);
        // Twice in a row, now that no text is kept.
        ASSERT_TRUE(hvSetElemU16(v, 1, 12));
        ASSERT_TRUE(hvSetElemU16(v, 1, 13));
        ASSERT_TRUE(hvGetElemStr(v, 1, &text));
        EXPECT_STREQ(text, "13") << int(type);
    }
    Held scalar;
    ASSERT_TRUE(hvSetElemU16(scalar, 0, 5));
    EXPECT_EQ(TextOf(scalar), "5");
    ASSERT_TRUE(hvSetElemU16(scalar, 0, 6));
    EXPECT_EQ(TextOf(scalar), "6");
}

TEST(ElementPaths, SettersAndGettersRefuseWhatTheyAlwaysRefused)
{
    Held typed;
    ASSERT_TRUE(hvMakeArray(typed, HV_U16, kCount));
    Held values;
    ASSERT_TRUE(hvMakeArray(values, HV_HVAL, kCount));
    Held scalar;
    ASSERT_TRUE(hvSetU16(scalar, 1));
    uint16_t out = 77;
    for (HVALUE v : {typed.get(), values.get()}) {
        EXPECT_FALSE(hvSetElemU16(v, kCount, 1));
        EXPECT_FALSE(hvGetElemU16(v, kCount, &out));
        EXPECT_FALSE(hvSetElemTime(v, 0, HVTIME{1, 1000}));
        EXPECT_FALSE(hvGetElemU16(v, 0, nullptr));
    }
    EXPECT_FALSE(hvSetElemU16(scalar, 1, 1));
    EXPECT_FALSE(hvGetElemU16(scalar, 1, &out));
    // A null element of an array of values reads as nothing.
    EXPECT_FALSE(hvGetElemU16(values, 1, &out));
    // Out of range for the getter's type: refused, and out is left alone.
    ASSERT_TRUE(hvSetElemI32(values, 0, -1));
    EXPECT_FALSE(hvGetElemU16(values, 0, &out));
    EXPECT_EQ(out, 77);
    HVTIME t{3, 4};
    EXPECT_FALSE(hvGetElemTime(values, 0, &t));
    EXPECT_EQ(t.seconds, 3u);

    // A released handle is refused, and so is 0.
    const HVALUE gone = hvCreate();
    ASSERT_TRUE(hvMakeArray(gone, HV_U16, kCount));
    ASSERT_TRUE(hvRelease(gone));
    EXPECT_FALSE(hvSetElemU16(gone, 0, 1));
    EXPECT_FALSE(hvGetElemU16(gone, 0, &out));
    EXPECT_FALSE(hvSetElemU16(0, 0, 1));
    EXPECT_FALSE(hvGetElemU16(0, 0, &out));
}

} // namespace
