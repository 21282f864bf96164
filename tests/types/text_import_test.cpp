// Texts read from files: the encoding check and the line ends.
#include "types/operations_table.h"
#include "types/text_import.h"
#include "types_fixture.h"
#include "zolan/status.h"

using namespace typestest;
using namespace DriverDataTypes;

namespace {

using namespace std::string_literals;

TEST(TextImport, OnlySingleByteTextIsAccepted)
{
    struct Case {
        std::string bytes;
        TextEncoding expected;
    };
    // A UTF-8 byte order mark, even with nothing after it, means UTF-8; a UTF-16 little-endian
    // mark, or a zero byte followed later by a non-zero byte, means UTF-16; empty input and high
    // bytes without a mark are ANSI.
    const Case cases[] = {
        {"[Functions]\r\n[End]\r\n", TextEncoding::kAnsi},
        {"", TextEncoding::kAnsi},
        {"caf\xE9 \xBA", TextEncoding::kAnsi},
        {"\xEF\xBB\xBF[Functions]", TextEncoding::kUtf8},
        {"\xEF\xBB\xBF", TextEncoding::kUtf8},
        {"[\0F\0u\0"s, TextEncoding::kUtf16},
        {"\xFF\xFE[\0F\0"s, TextEncoding::kUtf16},
        {"ab\0\0\0c"s, TextEncoding::kUtf16},
        // Zero bytes with nothing but zeros after them, or a single zero at the end, pass.
        {"[End]\0"s, TextEncoding::kAnsi},
        {"[End]\0\0\0"s, TextEncoding::kAnsi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DetectTextEncoding(c.bytes), c.expected);
    }
    // A refusal is the shared head, then a line naming the detected encoding, then the tip; ANSI
    // text needs no refusal and gets an empty string.
    const std::string head = "Error opening file: unsupported character encoding (not ANSI text)!\n";
    const std::string tip = "Tip: you can use Notepad to save it as ANSI text.";
    EXPECT_EQ(EncodingRefusalText(TextEncoding::kUtf8), head + "Your file seems to be formated as UTF-8!\n" + tip);
    EXPECT_EQ(EncodingRefusalText(TextEncoding::kUtf16),
              head + "Your file seems to be formated as UNICODE UTF-16!\n" + tip);
    EXPECT_EQ(EncodingRefusalText(TextEncoding::kAnsi), "");
}

TEST(TextImport, LineEndsBecomeCarriageReturnAndLineFeed)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A lone \n or \r becomes \r\n; \r\r\n folds to one \r\n while \r\r\r\n gives two; a \n at the
    // very start is kept as it is, but a \r there gets its \n.
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},     {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},         {"a\r\r\nb", "a\r\nb"},
        {"a\r\r\r\nb", "a\r\n\r\nb"}, {"a\n\nb", "a\r\n\r\nb"},
        {"a\n\r\nb", "a\r\n\r\nb"},   {"\nab", "\nab"},
        {"\rab", "\r\nab"},           {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeLineEnds(c.in), c.out);
    }
}

class ImportTest : public TypesTest {};

TEST_F(ImportTest, AUnixFileImportsAndLoadsWithCarriageReturns)
{
    std::string text, refusal;
    // The text ends with a zero byte after [End]\n; it still counts as ANSI, the zero is dropped
    // and each \n becomes \r\n.
    ASSERT_TRUE(PrepareImportedText("[Functions]\nFunction:\t1\nRead:\t3\nWrite:\t16\nType:\tword\nSize:\t2\n"
                                    "FrameOrder:\t0\nByteOrder:\t0\nWordOrder:\t0\nDWordOrder:\t0\n[End]\n\0"s,
                                    text, refusal));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // The first 13 characters are "[Functions]" and its \r\n; the last 7 are "[End]\r\n".
    EXPECT_EQ(text.substr(0, 13), "[Functions]\r\n");
    EXPECT_EQ(text.substr(text.size() - 7), "[End]\r\n");
    // The prepared text loads as exactly one function entry.
    ASSERT_EQ(globals()->Operations().Load(globals(), text, true), ZS_OK);
    EXPECT_EQ(globals()->Operations().Count(), 1u);

    // A refused text makes PrepareImportedText return false and fills the refusal with a message
    // naming the encoding.
    EXPECT_FALSE(PrepareImportedText("\xEF\xBB\xBF[Functions]\n[End]\n", text, refusal));
    EXPECT_NE(refusal.find("UTF-8"), std::string::npos);
    EXPECT_FALSE(PrepareImportedText("[\0F\0"s, text, refusal));
    EXPECT_NE(refusal.find("UTF-16"), std::string::npos);
}

} // namespace
