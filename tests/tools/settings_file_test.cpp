/*
 * Tests the text settings format by building value handles in memory, formatting them with
 * FormatSettings and parsing the text back with ParseSettings. A round trip passes only when both
 * handles have the same flat byte image. The helpers work as a pipeline: Str makes string handles,
 * Add appends a name and value pair to a growing element list, and Build packs that list into an
 * HV_HVAL array while dropping each element's reference. Typed fills a numeric array of any
 * element type. The other tests cover handles that are not a header followed by name and value
 * pairs, line-numbered parse errors, the nesting limit, lookup that ignores case, and what
 * SetParameter keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "settings_file.h"
#include "value_syntax.h"

namespace {

// Sizes the buffer with hvGetFlatSize, so two handles compare equal only when their types,
// elements, qualities and timestamps all give identical bytes. A failed write is reported, but the
// buffer is still returned.
std::vector<uint8_t> Flat(HVALUE v)
{
    std::vector<uint8_t> bytes(hvGetFlatSize(v));
    EXPECT_TRUE(hvWriteFlat(v, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// Returns a new handle with one reference, which the caller owns and must release or hand to
// Build.
HVALUE Str(const std::string& s)
{
    HVALUE v = hvCreate();
    hvSetStr(v, s.c_str());
    return v;
}

// Appends a name and a value (taking the value's reference) to a growing list of elements.
void Add(std::vector<HVALUE>& elements, const std::string& name, HVALUE value)
{
    elements.push_back(Str(name));
    elements.push_back(value);
}

// Stores each element at its own index, then releases the caller's reference, so the references
// made by Str and Add pass to the returned array. The element count is cast to uint16_t, so it
// must stay below 65536.
HVALUE Build(const std::vector<HVALUE>& elements)
{
    HVALUE v = hvCreate();
    hvMakeArray(v, HV_HVAL, static_cast<uint16_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        hvSetElemValue(v, static_cast<uint16_t>(i), elements[i]);
        hvRelease(elements[i]);
    }
    return v;
}

// Writes every element through hvSetElemR64 whatever the array type, so each number must fit that
// type. An empty list gives an array with zero elements.
HVALUE Typed(uint8_t type, std::initializer_list<double> xs)
{
    HVALUE v = hvCreate();
    hvMakeArray(v, type, static_cast<uint16_t>(xs.size()));
    uint16_t i = 0;
    for (double x : xs)
        hvSetElemR64(v, i++, x);
    return v;
}

// Element 0 is the header string and name and value pairs follow it. The pairs cover each scalar
// type at its limits, float edge cases, string bytes, line breaks, empty and null values, typed
// arrays and nesting. The parsed handle must match flat byte for flat byte, and formatting it
// again must reproduce the same text.
TEST(SettingsFile, EveryTypeRoundTripsExactly)
{
    std::vector<HVALUE> e;
    e.push_back(Str("Generic Config Data v1.00"));
    HVALUE v;
    // The comma operator creates, sets and appends in one statement, so each value reaches Add
    // already filled.
    v = hvCreate(), hvSetElemI8(v, 0, -128), Add(e, "i8", v);
    v = hvCreate(), hvSetElemU8(v, 0, 255), Add(e, "u8", v);
    v = hvCreate(), hvSetElemI16(v, 0, -32768), Add(e, "i16", v);
    v = hvCreate(), hvSetU16(v, 65535), Add(e, "u16", v);
    v = hvCreate(), hvSetI32(v, INT32_MIN), Add(e, "i32", v);
    v = hvCreate(), hvSetU32(v, UINT32_MAX), Add(e, "u32", v);
    v = hvCreate(), hvSetElemR32(v, 0, 0.1f), Add(e, "r32", v);
    v = hvCreate(), hvSetR64(v, 0.1), Add(e, "r64", v);
    v = hvCreate(), hvSetR64(v, -0.0), Add(e, "minus zero", v);
    v = hvCreate(), hvSetR64(v, 1e308), Add(e, "big", v);
    v = hvCreate(), hvSetR64(v, 5e-324), Add(e, "denormal", v);
    // Holds bytes 1 to 255 only, because hvSetStr takes a C string that ends at the first zero.
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    Add(e, "all bytes", Str(bytes));
    Add(e, "lines", Str("one\r\ntwo\nthree\n"));
    Add(e, "empty", Str(""));
    v = hvCreate(), Add(e, "null", v);
    HVTIME t{1709209800, 250};
    v = hvCreate(), hvSetElemTime(v, 0, t), Add(e, "time", v);
    Add(e, "u16s", Typed(HV_U16, {1, 2, 65535}));
    Add(e, "r64s", Typed(HV_R64, {0.5, -1e-9}));
    Add(e, "no elements", Typed(HV_I32, {}));
    v = hvCreate(), hvMakeArray(v, HV_STR, 2), hvSetElemStr(v, 0, "a\"b"), hvSetElemStr(v, 1, ""), Add(e, "strs", v);
    v = hvCreate(), hvMakeArray(v, HV_TIME, 1), hvSetElemTime(v, 0, t), Add(e, "times", v);
    // An array of values holding a list that holds an array, with qualities and timestamps.
    HVALUE inner = Typed(HV_U8, {7, 8});
    hvSetQuality(inner, 0);
    hvSetTimestamp(inner, 12.5);
    HVALUE list = hvCreate();
    hvMakeArray(list, HV_LIST, 0);
    hvListAppend(list, inner);
    HVALUE nested = hvCreate();
    hvMakeArray(nested, HV_HVAL, 2);
    hvSetElemValue(nested, 0, list);
    hvSetElemU32(nested, 1, 9);
    // Drops the test's own references once inner and list are stored, leaving nested to hold them.
    hvRelease(inner);
    hvRelease(list);
    Add(e, "nested", nested);
    HVALUE settings = Build(e);

    // Formatting, then parsing, then formatting again checks both directions. The text is printed
    // on failure so a mismatch can be read.
    std::string text = mbdrv::FormatSettings(settings);
    std::string error;
    HVALUE back = mbdrv::ParseSettings(text, error);
    ASSERT_NE(back, 0u) << error << "\n" << text;
    EXPECT_EQ(Flat(back), Flat(settings)) << text;
    EXPECT_EQ(mbdrv::FormatSettings(back), text);
    hvRelease(back);
    hvRelease(settings);
}

// No shape here is a header string followed by string-named pairs. They are a null handle, a
// header followed by a name with no value, a three-element array with a number where a name
// belongs, and a plain u32 array. Each one must be written as a single raw entry and parse back to
// the same flat bytes.
TEST(SettingsFile, HandlesOfOtherShapesAreKeptWhole)
{
    std::vector<HVALUE> shapes;
    shapes.push_back(hvCreate()); // null
    HVALUE even = hvCreate();
    hvMakeArray(even, HV_HVAL, 2);
    hvSetElemStr(even, 0, "Generic Config Data v1.00");
    hvSetElemStr(even, 1, "dangling name");
    shapes.push_back(even);
    HVALUE numberName = hvCreate();
    hvMakeArray(numberName, HV_HVAL, 3);
    hvSetElemU32(numberName, 1, 5);
    shapes.push_back(numberName);
    shapes.push_back(Typed(HV_U32, {1, 2}));
    for (HVALUE shape : shapes) {
        std::string text = mbdrv::FormatSettings(shape);
        EXPECT_NE(text.find("\nraw = "), std::string::npos) << text;
        std::string error;
        HVALUE back = mbdrv::ParseSettings(text, error);
        ASSERT_NE(back, 0u) << error;
        EXPECT_EQ(Flat(back), Flat(shape)) << text;
        hvRelease(back);
        hvRelease(shape);
    }
}

TEST(SettingsFile, ParseErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "the file holds no settings"},
        {"# only a comment\n", "the file holds no settings"},
        {"IO.Type = str \"x\"\n", "line 1: the file must begin with 'header'"},
        {"header str \"h\"\nA = u8 256\n", "line 2: '256' is not a valid u8"},
        {"header str \"h\"\nA = i8 -129\n", "line 2: '-129' is not a valid i8"},
        {"header str \"h\"\nA = u32 12x\n", "line 2: '12x' is not a valid u32"},
        {"header str \"h\"\n\nA = float 1\n", "line 3: unknown type 'float'"},
        {"header str \"h\"\nA u32 1\n", "line 2: '=' expected"},
        {"header str \"h\"\nA = str \"open\n", "line 2: bad string"},
        {"header str \"h\"\nA = str \"\\q\"\n", "line 2: bad string"},
        {"header str \"h\"\nA = str \"\\x4\"\n", "line 2: bad string"},
        {"header str \"h\"\nA = u16[] {1, 2\n", "line 3: ',' expected"},
        {"header str \"h\"\nA = u16[] {1 2}\n", "line 2: ',' expected"},
        {"header str \"h\"\nA = hval[] {u32}\n", "line 2: value expected"},
        {"header str \"h\"\nA = time 2023-02-29T00:00:00.000Z\n",
         "line 2: '2023-02-29T00:00:00.000Z' is not a valid time"},
        {"header str \"h\"\nA = u32 1 @quality 300\n", "line 2: quality must be 0 to 255"},
        {"header str \"h\"\nA = u32 1 @colour 3\n", "line 2: unknown attribute '@colour'"},
        {"header str \"h\"\nA =\n", "line 3: value expected at the end of the file"},
        {"raw = null\nmore = u8 1\n", "nothing may follow a raw value"},
        {"header str \"h\"\nA = u8 1\nB = u8 2\n\n\"a\" = u8 3\n", "line 5: parameter 'a' is already set on line 2"},
        {"header str \"h\"\nIO.Type = str\n  \"x\"\nio.type = str \"y\"\n",
         "line 4: parameter 'io.type' is already set on line 2"},
        // A name ends at a zero byte, as the handle keeps it.
        {"header str \"h\"\nB = u8 0\n\"A\\x00b\" = u8 1\n\"a\\x00c\" = u8 2\n",
         "line 4: parameter 'a' is already set on line 3"},
    };
    for (const Case& c : cases) {
        std::string error;
        HVALUE v = mbdrv::ParseSettings(c.text, error);
        EXPECT_EQ(v, 0u) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        // Releases any handle a case wrongly returned, so one failing case does not leak into the
        // rest.
        if (v != 0)
            hvRelease(v);
    }
}

// Opens 100 lists and never closes them. Parsing must stop with the depth error rather than
// recurse until the stack runs out, and must not report a missing brace.
TEST(SettingsFile, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    std::string text = "header str \"h\"\nA = ";
    for (int i = 0; i < 100; ++i)
        text += "list {";
    std::string error;
    EXPECT_EQ(mbdrv::ParseSettings(text, error), 0u);
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

// FindParameter returns the index of the value element. The header is element 0, so the first
// pair's value is at 2 and the second pair's value is at 4. A missing name gives 0.
TEST(SettingsFile, ParametersAreFoundWithoutRegardToCase)
{
    std::string error;
    HVALUE v = mbdrv::ParseSettings("header str \"h\"\nIO.TimeoutMs = u32 5\n\"with space\" = u8 1\n", error);
    ASSERT_NE(v, 0u) << error;
    EXPECT_EQ(mbdrv::FindParameter(v, "io.timeoutms"), 2);
    EXPECT_EQ(mbdrv::FindParameter(v, "with space"), 4);
    EXPECT_EQ(mbdrv::FindParameter(v, "missing"), 0);
    hvRelease(v);
}

// The settings keep what was set: a value handle used again by the caller (as for one
// parameter after another) changes nothing stored before.
TEST(SettingsFile, SetParameterStoresACopyForNewAndExistingNames)
{
    std::string error;
    HVALUE v = mbdrv::ParseSettings("header str \"h\"\nIO.TimeoutMs = u32 5\n", error);
    ASSERT_NE(v, 0u) << error;
    HVALUE value = hvCreate();
    hvSetU32(value, 1000);
    ASSERT_TRUE(mbdrv::SetParameter(v, "io.timeoutms", value, error)) << error;
    // The same handle is reused for the new name after it was stored for io.timeoutms. Changing it
    // must leave the stored u32 1000 untouched.
    hvSetStr(value, "Ethernet");
    ASSERT_TRUE(mbdrv::SetParameter(v, "IO.Type", value, error)) << error;
    hvSetStr(value, "changed afterwards");
    const std::string text = mbdrv::FormatSettings(v);
    // The existing parameter keeps its original spelling, IO.TimeoutMs, and the new name is
    // appended after it. The leading newline shows that text comes before the header line.
    EXPECT_NE(text.find("\nheader str \"h\"\nIO.TimeoutMs = u32 1000\nIO.Type = str \"Ethernet\"\n"), std::string::npos)
        << text;
    hvRelease(value);
    hvRelease(v);
}

} // namespace
