// Parameters read as whole numbers with what was wrong with them, and port numbers that are
// never cut to 16 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/number_parameter.h"
#include "config_test_support.h"

using namespace configtest;

namespace {

using NumberParameters = StoreTest;

// Every case is read with the range -10 to 65535, and each result states why a value fails.
TEST_F(NumberParameters, WholeNumbersWithinTheRangeAreValidAndEverythingElseSaysWhy)
{
    struct Case {
        const char* name;
        HVALUE value; // 0: absent
        NumberState state;
        int64_t number; // when valid
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The text column is the value as written for text and as formatted for numbers; null and list
    // values get placeholder text.
    Case cases[] = {
        {"u32", NewU32(502), NumberState::kValid, 502, "502"},
        {"i32", NewI32(-7), NumberState::kValid, -7, "-7"},
        {"whole r64", NewR64(1000.0), NumberState::kValid, 1000, "1000"},
        {"decimal text", NewStr(" 65535 "), NumberState::kValid, 65535, " 65535 "},
        {"absent", 0, NumberState::kAbsent, 0, ""},
        {"word", NewStr("abc"), NumberState::kNotAWholeNumber, 0, "abc"},
        {"number then letters", NewStr("502abc"), NumberState::kNotAWholeNumber, 0, "502abc"},
        {"empty text", NewStr(""), NumberState::kNotAWholeNumber, 0, ""},
        {"NaN", NewR64(nan), NumberState::kNotAWholeNumber, 0, "nan"},
        {"fraction", NewR64(2.5), NumberState::kNotAWholeNumber, 0, "2.5"},
        {"null", NewNull(), NumberState::kNotAWholeNumber, 0, "(empty)"},
        {"list", NewValueArray({NewU32(1)}), NumberState::kNotAWholeNumber, 0, "(not a single value)"},
        {"above", NewU32(70000), NumberState::kOutOfRange, 0, "70000"},
        {"below", NewI32(-11), NumberState::kOutOfRange, 0, "-11"},
        {"1e20", NewR64(1e20), NumberState::kOutOfRange, 0, "1e+20"},
        {"1e20 as text", NewStr("1e20"), NumberState::kOutOfRange, 0, "1e20"},
        {"infinity", NewR64(std::numeric_limits<double>::infinity()), NumberState::kOutOfRange, 0, "inf"},
    };
    // One entry is reused, so each case overwrites the previous one.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The absent case must delete the entry the previous case left.
        if (c.value != 0) {
            store().SetValue("IO.Number", c.value);
            // SetValue copies, so the handle made in the table is released here, once per case.
            hvRelease(c.value);
        } else {
            store().Delete("IO.Number");
        }
        // Looked up in lower case, which also checks that the name matches without case; -11 and
        // 70000 fall just outside the range.
        const NumberParameter p = ReadNumberParameter(store(), "io.number", -10, 65535);
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.text, c.text);
        // The number is only meaningful when the state is kValid.
        if (c.state == NumberState::kValid) {
            EXPECT_EQ(p.value, c.number);
        }
    }
}

TEST_F(NumberParameters, APortOutOfRangeIsNoPortRatherThanAnother)
{
    // PortNumber yields 0 for any value that is not a valid port: too large, negative, not a whole
    // number, or absent.
    store().SetNumber("IO.Ethernet.MainPort", 502);
    EXPECT_EQ(PortNumber(store(), "IO.Ethernet.MainPort"), 502);
    store().SetNumber("IO.Ethernet.MainPort", 70000); // 4464 once cut to 16 bits
    EXPECT_EQ(PortNumber(store(), "IO.Ethernet.MainPort"), 0);
    store().SetFlag("IO.Ethernet.MainPort", -1);
    EXPECT_EQ(PortNumber(store(), "IO.Ethernet.MainPort"), 0);
    store().SetText("IO.Ethernet.MainPort", "502abc");
    EXPECT_EQ(PortNumber(store(), "IO.Ethernet.MainPort"), 0);
    // An absent entry also gives 0.
    EXPECT_EQ(PortNumber(store(), "IO.Ethernet.BackupPort"), 0);
}

} // namespace
