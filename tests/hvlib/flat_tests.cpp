// Flat images: exact round trips of every kind of value, and refusal of every image that is
// not exactly what writing produces.
#include "hv_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using hvtest::FlatImage;
using hvtest::Held;
using hvtest::TextOf;

// These helpers build floats and doubles from exact bit patterns and read a double's bits back
// through memcpy. Tests can then use and compare values, such as NaNs with payloads, whose bits ==
// cannot check.
float FloatOfBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
double DoubleOfBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
uint64_t BitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Holds every byte value from 1 to 255. 0 is left out because the text is passed as a
// NUL-terminated C string and would end there.
std::string AllBytes()
{
    std::string all;
    for (int c = 1; c <= 255; ++c)
        all.push_back(static_cast<char>(c));
    return all;
}

// Values of every kind, each with its own quality and timestamp.
std::vector<std::pair<std::string, std::function<bool(HVALUE)>>> Samples()
{
    // The order matters: the last sample is the mixed nested value that later tests take with
    // back().
    return {
        {"null", [](HVALUE) { return true; }},
        {"I8", [](HVALUE v) { return hvSetElemI8(v, 0, -128); }},
        {"U8", [](HVALUE v) { return hvSetElemU8(v, 0, 255); }},
        {"I16", [](HVALUE v) { return hvSetElemI16(v, 0, -32768); }},
        {"U16", [](HVALUE v) { return hvSetU16(v, 65535); }},
        {"I32", [](HVALUE v) { return hvSetI32(v, INT32_MIN); }},
        {"U32", [](HVALUE v) { return hvSetU32(v, UINT32_MAX); }},
        {"R32 NaN payload", [](HVALUE v) { return hvSetElemR32(v, 0, FloatOfBits(0x7FC12345u)); }},
        {"R64 -0", [](HVALUE v) { return hvSetR64(v, -0.0); }},
        {"R64 NaN payload", [](HVALUE v) { return hvSetR64(v, DoubleOfBits(0xFFF8000000ABCDEFull)); }},
        {"STR empty", [](HVALUE v) { return hvSetStr(v, ""); }},
        {"STR all bytes", [](HVALUE v) { return hvSetStr(v, AllBytes().c_str()); }},
        {"TIME",
         [](HVALUE v) {
             // The largest seconds value together with 999 milliseconds, the top of both ranges.
             return hvSetElemTime(v, 0, HVTIME{UINT32_MAX, 999});
         }},
        {"I8[]", [](HVALUE v) { return hvMakeArray(v, HV_I8, 3) && hvSetElemI8(v, 0, -1) && hvSetElemI8(v, 2, 127); }},
        {"U8[]", [](HVALUE v) { return hvMakeArray(v, HV_U8, 2) && hvSetElemU8(v, 1, 200); }},
        {"I16[]", [](HVALUE v) { return hvMakeArray(v, HV_I16, 2) && hvSetElemI16(v, 0, -2); }},
        {"U16[]", [](HVALUE v) { return hvMakeArray(v, HV_U16, 2) && hvSetElemU16(v, 1, 0xBEEF); }},
        {"I32[]", [](HVALUE v) { return hvMakeArray(v, HV_I32, 2) && hvSetElemI32(v, 1, -123456789); }},
        {"U32[]", [](HVALUE v) { return hvMakeArray(v, HV_U32, 2) && hvSetElemU32(v, 0, 0xDEADBEEF); }},
        {"R32[]",
         [](HVALUE v) {
             // Holds signed zero and values made from raw bits, so the round trip must keep each
             // element's bits, not only its numeric value.
             return hvMakeArray(v, HV_R32, 3) && hvSetElemR32(v, 0, -0.0f) &&
                    hvSetElemR32(v, 1, FloatOfBits(0xFF800000u)) && hvSetElemR32(v, 2, FloatOfBits(0x00000001u));
         }},
        {"R64[]",
         [](HVALUE v) {
             return hvMakeArray(v, HV_R64, 2) && hvSetElemR64(v, 0, DoubleOfBits(0x7FF0000000000001ull)) &&
                    hvSetElemR64(v, 1, 1e308);
         }},
        {"STR[]", [](HVALUE v) { return hvMakeArray(v, HV_STR, 3) && hvSetElemStr(v, 1, AllBytes().c_str()); }},
        {"TIME[]",
         [](HVALUE v) {
             return hvMakeArray(v, HV_TIME, 2) && hvSetElemTime(v, 1, HVTIME{86400, 1});
         }},
        {"empty U8[]", [](HVALUE v) { return hvMakeArray(v, HV_U8, 0); }},
        {"empty list", [](HVALUE v) { return hvMakeArray(v, HV_LIST, 0); }},
        {"HVAL[] of values, lists and arrays",
         [](HVALUE v) {
             // texts ends up in two places, once inside inner and once directly in list. stamped
             // carries its own quality and a NaN timestamp with a payload.
             Held list, inner, texts, stamped;
             bool ok = hvMakeArray(list, HV_LIST, 0) && hvMakeArray(inner, HV_LIST, 1) &&
                       hvMakeArray(texts, HV_STR, 2) && hvSetElemStr(texts, 0, "a") && hvSetStr(stamped, "s") &&
                       hvSetQuality(stamped, 1) && hvSetTimestamp(stamped, DoubleOfBits(0x7FF8000000000123ull));
             ok = ok && hvSetElemValue(inner, 0, texts) && hvListAppend(list, inner) && hvListAppend(list, stamped) &&
                  hvListAppend(list, texts);
             // Element 1 of v stays null and element 2 holds 0.5, so the top array mixes a nested
             // list, a null and a plain number.
             return ok && hvMakeArray(v, HV_HVAL, 3) && hvSetElemValue(v, 0, list) && hvSetElemR64(v, 2, 0.5);
         }},
    };
}

TEST(Flat, EveryKindOfValueReadsBackExactly)
{
    // quality is raised after each use, so every sample gets a distinct quality. The timestamp
    // uses the raised value: the first sample gets quality 0 and timestamp 1e9 + 1/8. Eighths are
    // exact in binary, so the bits compare exactly.
    uint8_t quality = 0;
    for (const auto& [name, make] : Samples()) {
        Held v;
        ASSERT_TRUE(make(v)) << name;
        ASSERT_TRUE(hvSetQuality(v, quality++)) << name;
        ASSERT_TRUE(hvSetTimestamp(v, 1e9 + quality / 8.0)) << name;
        const std::vector<uint8_t> image = FlatImage(v);
        // The written image must be exactly as long as hvGetFlatSize reports.
        ASSERT_EQ(image.size(), hvGetFlatSize(v));
        Held back(hvReadFlat(image.data(), static_cast<uint32_t>(image.size())));
        ASSERT_NE(back.get(), 0u) << name;
        EXPECT_EQ(hvGetType(back), hvGetType(v)) << name;
        EXPECT_EQ(hvGetCount(back), hvGetCount(v)) << name;
        EXPECT_EQ(hvGetQuality(back), hvGetQuality(v)) << name;
        // Timestamps are compared as bits, so NaN and negative-zero timestamps are checked
        // exactly.
        EXPECT_EQ(BitsOf(hvGetTimestamp(back)), BitsOf(hvGetTimestamp(v))) << name;
        // The image holds every field (element by element, bit by bit), so equal images
        // mean equal values.
        EXPECT_EQ(FlatImage(back), image) << name;
    }
}

TEST(Flat, NestedValuesComeBackWithTheirOwnAttributesAndData)
{
    const auto samples = Samples();
    Held v;
    // samples.back() is the mixed nested sample; after the round trip its inner values and
    // attributes are checked one by one.
    ASSERT_TRUE(samples.back().second(v));
    const std::vector<uint8_t> image = FlatImage(v);
    Held back(hvReadFlat(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_NE(back.get(), 0u);
    Held list(hvGetElemValue(back, 0));
    ASSERT_EQ(hvGetType(list), HV_LIST);
    ASSERT_EQ(hvListCount(list), 3);
    uintptr_t pos = 0;
    // hvListFirst and hvListNext advance pos, so inner and stamped are the first two items in the
    // order they were appended.
    const HVALUE inner = hvListFirst(list, &pos);
    const HVALUE stamped = hvListNext(list, &pos);
    EXPECT_EQ(hvGetType(inner), HV_LIST);
    Held texts(hvGetElemValue(inner, 0));
    EXPECT_EQ(hvGetType(texts), HV_STR | HV_ARRAY);
    const char* s = nullptr;
    ASSERT_TRUE(hvGetElemStr(texts, 0, &s));
    EXPECT_STREQ(s, "a");
    EXPECT_EQ(TextOf(stamped), "s");
    EXPECT_EQ(hvGetQuality(stamped), 1);
    // The NaN timestamp must come back with its payload bits intact.
    EXPECT_EQ(BitsOf(hvGetTimestamp(stamped)), 0x7FF8000000000123ull);
    double r = 0;
    ASSERT_TRUE(hvGetElemR64(back, 2, &r));
    EXPECT_EQ(r, 0.5);
}

TEST(Flat, WriteNeedsRoomForTheWholeImage)
{
    Held v;
    ASSERT_TRUE(hvSetStr(v, "twelve bytes"));
    const uint32_t size = hvGetFlatSize(v);
    // The twelve bytes of text alone make the image longer than 12, so size - 1 is a real
    // shortage.
    ASSERT_GT(size, 12u);
    std::vector<uint8_t> buffer(size + 8, 0xAA);
    // A buffer one byte short is refused and nothing is written, as the untouched first byte
    // shows.
    EXPECT_FALSE(hvWriteFlat(v, buffer.data(), size - 1));
    EXPECT_EQ(buffer[0], 0xAA);
    // The larger buffer is accepted, and only size bytes are written: the first byte after the
    // image keeps its fill.
    EXPECT_TRUE(hvWriteFlat(v, buffer.data(), size + 8));
    EXPECT_EQ(buffer[size], 0xAA); // nothing past the image
}

// An image for the mixed sample; every way of damaging it below must be refused or yield a
// value whose own image is exactly the damaged bytes.
std::vector<uint8_t> MixedImage()
{
    Held v;
    EXPECT_TRUE(Samples().back().second(v));
    return FlatImage(v);
}

TEST(Flat, EveryTruncationAndAppendedByteIsRefused)
{
    const std::vector<uint8_t> image = MixedImage();
    // Every proper prefix must be refused, length 0 included.
    for (uint32_t length = 0; length < image.size(); ++length)
        EXPECT_EQ(hvReadFlat(image.data(), length), 0u) << "prefix of " << length;
    // A single byte past a complete image is also refused, so the image must end exactly where the
    // value ends.
    std::vector<uint8_t> longer = image;
    longer.push_back(0);
    EXPECT_EQ(hvReadFlat(longer.data(), static_cast<uint32_t>(longer.size())), 0u);
}

TEST(Flat, SingleByteCorruptionsNeverCrashAndOnlyReadWhatTheyWrite)
{
    const std::vector<uint8_t> image = MixedImage();
    size_t accepted = 0;
    for (size_t at = 0; at < image.size(); ++at) {
        // Each byte is damaged three ways: its lowest bit, its highest bit, and all of its bits.
        for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = image;
            damaged[at] ^= mask;
            Held back(hvReadFlat(damaged.data(), static_cast<uint32_t>(damaged.size())));
            if (back.get() == 0)
                continue;
            ++accepted; // e.g. a changed number or quality: still a valid image
            // An accepted damaged image must write back to the same bytes, so the reader accepts
            // only images that writing could produce.
            EXPECT_EQ(FlatImage(back), damaged) << "byte " << at << " ^ " << int(mask);
        }
    }
    // Some damage, such as a changed number, must be accepted, so the loop cannot pass by refusing
    // everything.
    EXPECT_GT(accepted, 0u);
}

// A handmade image: header, then the given node bytes.
std::vector<uint8_t> Image(const std::vector<uint8_t>& node)
{
    // The magic and version bytes that start an image; the wrong magic and wrong version cases
    // below change them.
    static constexpr uint8_t kHeader[] = {'H', 'V', 'F', 1};
    std::vector<uint8_t> bytes(sizeof kHeader + node.size());
    std::copy(std::begin(kHeader), std::end(kHeader), bytes.begin());
    std::copy(node.begin(), node.end(), bytes.begin() + sizeof kHeader);
    return bytes;
}
// A node starts with its type byte followed by nine bytes that are kept fixed in these handmade
// images.
std::vector<uint8_t> NodeHeader(uint8_t type) { return {type, 192, 0, 0, 0, 0, 0, 0, 0, 0}; }
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
HVALUE Read(const std::vector<uint8_t>& bytes) { return hvReadFlat(bytes.data(), static_cast<uint32_t>(bytes.size())); }

TEST(Flat, MalformedImagesAreRefused)
{
    // A minimal valid image: a U8 node followed by its one data byte. It shows that the handmade
    // layout is accepted, so each refusal below comes from the one thing changed.
    Held ok(Read(Image(Join(NodeHeader(HV_U8), {5}))));
    ASSERT_NE(ok.get(), 0u);
    uint8_t u8 = 0;
    EXPECT_TRUE(hvGetU8(ok, &u8));
    EXPECT_EQ(u8, 5);

    // Each case breaks one rule. The cases cover a bad header, a type that cannot stand alone or
    // with the array bit, and an unknown type. Others give a time with 1000 milliseconds, a NUL
    // inside a text, or a count or length larger than the bytes that follow can hold.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"wrong magic", Join({'H', 'V', 'X', 1}, NodeHeader(HV_NULL))},
        {"wrong version", Join({'H', 'V', 'F', 2}, NodeHeader(HV_NULL))},
        {"array of null", Image(Join(NodeHeader(HV_ARRAY), {0, 0}))},
        {"scalar value type", Image(NodeHeader(HV_HVAL))},
        {"list with array bit", Image(Join(NodeHeader(HV_LIST | HV_ARRAY), {0, 0}))},
        {"type 13", Image(NodeHeader(13))},
        {"type 0xFF", Image(NodeHeader(0xFF))},
        {"milliseconds 1000", Image(Join(NodeHeader(HV_TIME), {0, 0, 0, 0, 0xE8, 0x03, 0, 0}))},
        {"NUL inside a text", Image(Join(NodeHeader(HV_STR), {3, 0, 0, 0, 'a', 0, 'b'}))},
        {"text longer than the image", Image(Join(NodeHeader(HV_STR), {0xFF, 0xFF, 0xFF, 0xFF, 'a'}))},
        {"65535 values in 0 bytes", Image(Join(NodeHeader(HV_HVAL | HV_ARRAY), {0xFF, 0xFF}))},
        {"65535 texts in 8 bytes", Image(Join(NodeHeader(HV_STR | HV_ARRAY), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"65535 R64 in 8 bytes", Image(Join(NodeHeader(HV_R64 | HV_ARRAY), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"list item cut short", Image(Join(NodeHeader(HV_LIST), Join({1, 0}, {HV_U32, 192, 0})))},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(Read(bytes), 0u) << name;
}

// A chain of arrays of one value, `levels` deep below the top, ending in a null value.
HVALUE Chain(uint32_t levels)
{
    // Starts from a null value and wraps it levels times. Each new outer array takes inner as its
    // element, and then the local reference to inner is released.
    HVALUE inner = hvCreate();
    for (uint32_t k = 0; k < levels; ++k) {
        const HVALUE outer = hvCreate();
        EXPECT_TRUE(hvMakeArray(outer, HV_HVAL, 1));
        EXPECT_TRUE(hvSetElemValue(outer, 0, inner));
        hvRelease(inner);
        inner = outer;
    }
    return inner;
}

TEST(Flat, NestingIsLimitedTo64LevelsOnBothSides)
{
    // A chain 64 levels below the top still writes and reads back.
    Held deepest(Chain(64));
    const std::vector<uint8_t> image = FlatImage(deepest);
    Held back(Read(image));
    EXPECT_NE(back.get(), 0u);

    Held tooDeep(Chain(65));
    // One level more is refused: the size is reported as 0 and writing fails, even into a
    // 4096-byte buffer.
    EXPECT_EQ(hvGetFlatSize(tooDeep), 0u);
    uint8_t buffer[4096];
    EXPECT_FALSE(hvWriteFlat(tooDeep, buffer, sizeof buffer));

    // The same by hand: 65 nested arrays of one value.
    std::vector<uint8_t> node = NodeHeader(HV_NULL);
    // Built from the inside out: each pass wraps the node so far in a one-element value array,
    // giving 65 levels.
    for (int k = 0; k < 65; ++k)
        node = Join(Join(NodeHeader(HV_HVAL | HV_ARRAY), {1, 0}), node);
    EXPECT_EQ(Read(Image(node)), 0u);
    // A very deep image is refused without a deep descent.
    std::vector<uint8_t> endless;
    const std::vector<uint8_t> listOfOne = Join(NodeHeader(HV_LIST), {1, 0});
    // 100000 nested one-item lists: the reader must stop at the depth limit instead of following
    // all of them.
    for (int k = 0; k < 100000; ++k)
        endless.insert(endless.end(), listOfOne.begin(), listOfOne.end());
    EXPECT_EQ(Read(Image(endless)), 0u);
}

TEST(Flat, AValueSharedAtEveryLevelIsMeasuredWithoutWalkingEveryPath)
{
    // Each level holds the level below twice: 2^40 paths, an image far beyond 4 GiB.
    HVALUE level = hvCreate();
    // Both elements of each level hold the same level below, so levels are shared, not copied. At
    // 40 levels the chain stays under the 64-level limit, so only size can cause the refusal.
    for (int k = 0; k < 40; ++k) {
        const HVALUE outer = hvCreate();
        EXPECT_TRUE(hvMakeArray(outer, HV_HVAL, 2));
        EXPECT_TRUE(hvSetElemValue(outer, 0, level));
        EXPECT_TRUE(hvSetElemValue(outer, 1, level));
        hvRelease(level);
        level = outer;
    }
    Held top(level);
    const auto start = std::chrono::steady_clock::now();
    // A size of 0 is the refusal, as it was for the chain that was too deep.
    EXPECT_EQ(hvGetFlatSize(top), 0u);
    // The two-second limit requires each shared level to be measured once, not once per path.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
