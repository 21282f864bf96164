// The operations table, its text reader and writer.
#include <atomic>
#include <thread>

#include "resources.h"
#include "types/operations_parser.h"
#include "types/operations_table.h"
#include "types/user_types_compiler.h"
#include "types_fixture.h"
#include "ui/ui_service.h"
#include "zolan/status.h"

using namespace typestest;
using namespace DriverDataTypes;

namespace {

// One entry as the writer lays it out; the bit mask line only when given.
std::string Entry(int op, const std::string& read, const std::string& write, const std::string& type, int size,
                  const char* useBitMask = nullptr, int byteOrder = 0)
{
    // Field order matters: the parser checks Read, Write, Type, Size and the four order keys in
    // exactly this sequence, which the order cases in ErrorsInTheOrderOfTheChecksWithTokenAndEntry
    // rely on. FrameOrder, WordOrder and DWordOrder are always 0 here; only ByteOrder can be
    // varied.
    std::string text = "Function:\t" + std::to_string(op) + "\nRead:\t" + read + "\nWrite:\t" + write + "\nType:\t" +
                       type + "\nSize:\t" + std::to_string(size) + "\nFrameOrder:\t0\nByteOrder:\t" +
                       std::to_string(byteOrder) + "\nWordOrder:\t0\nDWordOrder:\t0\n";
    // A null useBitMask leaves the line out entirely rather than writing a zero, which matches how
    // the writer lays out entries without a mask, as newFormat in TheWriterInBothFormats shows.
    if (useBitMask != nullptr)
        text += std::string("UseBitMask:\t") + useBitMask + "\n";
    return text;
}

// Builds an expected record; the four order fields are not set here and keep ModbusOperation's
// defaults, so tests that need other orders set them afterwards. bitMask defaults to 0 to match
// entries without a UseBitMask line.
ModbusOperation Op(uint16_t op, const char* type, int32_t size, int32_t read, int32_t write, int32_t bitMask = 0)
{
    ModbusOperation record;
    record.operation = op;
    record.type = type;
    record.size = size;
    record.readFunction = read;
    record.writeFunction = write;
    record.useBitMask = bitMask;
    return record;
}

class OperationsTest : public TypesTest {
protected:
    // Every test works on the table owned by globals(), so Load, Store and Clear change what List
    // and Find return for the rest of that test.
    COperationsTable& table() { return globals()->Operations(); }
    // Runs the text parser alone, without the table, and returns the records in the map's
    // iteration order; the "without bit mask" case shows that order is by operation number, not by
    // position in the text.
    std::vector<ModbusOperation> Parse(const std::string& text, OperationsParseError* errorOut = nullptr)
    {
        OperationMap map;
        OperationsParseError error;
        const bool ok = ParseOperationsText(text, map, error);
        if (errorOut != nullptr)
            *errorOut = error;
        // Without an errorOut the caller expects success, so a failure is reported with the
        // parser's message; with one, failure may be the expected outcome and the caller checks
        // the error fields itself.
        EXPECT_TRUE(ok || errorOut != nullptr) << error.message;
        std::vector<ModbusOperation> records;
        for (const auto& entry : map)
            records.push_back(entry.second);
        return records;
    }
};

TEST_F(OperationsTest, TheDefaultTextHoldsSevenOperationsInTheWritersLayout)
{
    const std::string text(res::DefaultOperationsText());
    // The last argument is the flag AFailedLoadKeepsTheTableLogsAndShowsTheError toggles: with
    // false a failed load only logs and shows no message.
    ASSERT_EQ(table().Load(globals(), text, false), ZS_OK);
    const std::vector<ModbusOperation> expected = {
        Op(1, "word", 2, 3, 16),  Op(2, "dword", 4, 3, 16), Op(3, "int16", 2, 3, 16), Op(4, "int32", 4, 3, 16),
        Op(5, "float", 4, 3, 16), Op(6, "bit", 0, 1, 15),   Op(7, "bit", 0, 2, 0),
    };
    EXPECT_EQ(table().List(), expected);
    std::string written;
    ASSERT_EQ(table().Save(globals(), false, written), ZS_OK);
    // Comparing the saved text with the input proves the default text is exactly what the writer
    // produces, tabs and line ends included.
    EXPECT_EQ(written, text);
}

TEST_F(OperationsTest, GrammarEdgeCases)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<ModbusOperation> expected;
    };
    // Each case gives the text and the records expected in operation order; an empty vector means
    // the text is valid but defines no operation.
    const Case cases[] = {
        {"header alone, nothing after it", "[Functions]", {}},
        {"header and end", "[Functions]\n[End]\n", {}},
        {"carriage returns and tabs as separators", "[Functions]\r\n\t[End]\r\n", {}},
        {"without bit mask, directly followed by the next entry",
         "[Functions]\n" + Entry(2, "3", "16", "word", 2) + Entry(1, "4", "6", "int16", 2) + "[End]\n",
         {Op(1, "int16", 2, 4, 6), Op(2, "word", 2, 3, 16)}},
        {"with bit mask",
         "[Functions]\n" + Entry(3, "3", "0", "word", 2, "1") + "[End]\n",
         {Op(3, "word", 2, 3, 0, 1)}},
        {"end of text after DWordOrder's value",
         "[Functions]\n" + Entry(1, "3", "16", "word", 2) + "  \n",
         {Op(1, "word", 2, 3, 16)}},
        {"end of text right after UseBitMask's value",
         "[Functions]\n" + Entry(1, "3", "16", "word", 2) + "UseBitMask:\t7",
         {Op(1, "word", 2, 3, 16, 7)}},
        {"function 65 with its sub-function",
         "[Functions]\n" + Entry(1, "65\t3", "65 1", "word", 2) + Entry(2, "0", "65\t2", "word", 2) + "[End]",
         {Op(1, "word", 2, 63, 61), Op(2, "word", 2, 0, 62)}},
        {"old-format type codes and names in any case",
         "[Functions]\n" + Entry(1, "3", "16", "6", 2) + Entry(2, "3", "16", "wOrD", 2) + Entry(3, "3", "16", "99", 2) +
             "[End]",
         {Op(1, "word", 2, 3, 16), Op(2, "wOrD", 2, 3, 16), Op(3, "", 2, 3, 16)}},
        {"anything after the end is left alone", "[Functions]\n[End]\nFunction: garbage", {}},
        {"unknown type names are kept",
         "[Functions]\n" + Entry(1, "3", "16", "NoSuch", 2) + "[End]",
         {Op(1, "NoSuch", 2, 3, 16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text), c.expected);
    }
}

TEST_F(OperationsTest, ErrorsInTheOrderOfTheChecksWithTokenAndEntry)
{
    const std::string head = "[Functions]\n";
    // A complete valid entry for operation 1, so that later cases can place their error in the
    // second or third entry.
    const std::string one = Entry(1, "3", "16", "word", 2);
    struct Case {
        std::string text;
        std::string message;
        std::string token;
        int ordinal;
    };
    // Each case gives the message, the token the parser stopped at and the 1-based entry it was
    // reading. Valid operation codes run from 1 to 500, so 0, 501 and -4 are refused with the code
    // as token. A 65 followed by sub-function n stands for code 60 + n: "65 1" on Read becomes 61,
    // no valid read code, and "65 3" on Write becomes 63 and is reported as 63 with the
    // sub-function as token.
    const Case cases[] = {
        {"", "[Functions] not found!", "", 1},
        {"[functions]\n[End]", "[Functions] not found!", "[functions]", 1},
        {head, "'Function:' or '[End]' expected", "", 1},
        {head + "Operation: 1", "'Function:' or '[End]' expected", "Operation:", 1},
        {head + Entry(0, "3", "16", "word", 2), "invalid operation code = 0", "0", 1},
        {head + Entry(501, "3", "16", "word", 2), "invalid operation code = 501", "501", 1},
        {head + Entry(-4, "3", "16", "word", 2), "invalid operation code = -4", "-4", 1},
        {head + "Function: 1 Reed: 3", "'Read:' expected", "Reed:", 1},
        {head + Entry(1, "5", "16", "word", 2), "invalid read function code", "5", 1},
        {head + Entry(1, "65 1", "16", "word", 2), "invalid read function code", "1", 1},
        {head + "Function: 1 Read: 3 16", "'Write:' expected", "16", 1},
        {head + Entry(1, "3", "3", "word", 2), "invalid write function code = 3", "3", 1},
        {head + Entry(1, "3", "65 3", "word", 2), "invalid write function code = 63", "3", 1},
        {head + "Function: 1 Read: 3 Write: 16 word", "'Type:' expected", "word", 1},
        {head + "Function: 1 Read: 3 Write: 16 Type: word 2", "'Size:' expected", "2", 1},
        {head + "Function: 1 Read: 3 Write: 16 Type: word Size: 2 ByteOrder: 0", "'FrameOrder:' expected",
         "ByteOrder:", 1},
        {head + "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 WordOrder: 0", "'ByteOrder:' expected",
         "WordOrder:", 1},
        {head + "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 X",
         "'WordOrder:' expected", "X", 1},
        {head + "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 [End]",
         "'DWordOrder:' expected", "[End]", 1},
        // The end of the text inside an entry, and after UseBitMask's value and a line end.
        {head + "Function: 1 Read:", "'Function:' or '[End]' expected", "", 1},
        {head + "Function: 1 Read: 65", "'Function:' or '[End]' expected", "", 1},
        {head + one + "UseBitMask:\t1\n", "'Function:' or '[End]' expected", "", 1},
        // Errors in later entries name their ordinal.
        {head + one + Entry(2, "3", "7", "word", 2), "invalid write function code = 7", "7", 2},
        {head + one + Entry(2, "3", "16", "word", 2) + "Functions:", "'Function:' or '[End]' expected",
         "Functions:", 3},
        // An operation number given twice would lose one of the entries.
        {head + Entry(5, "3", "16", "word", 2) + Entry(5, "4", "0", "float", 4), "operation code = 5 defined twice",
         "5", 2},
        {head + one + Entry(2, "3", "16", "word", 2) + one + "[End]", "operation code = 1 defined twice", "1", 3},
    };
    // Parse gets an error pointer so it does not fail the test on its own; only the three error
    // fields are compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OperationsParseError error;
        Parse(c.text, &error);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.token, c.token);
        EXPECT_EQ(error.ordinal, c.ordinal);
    }
}

// An order is a switch: a value other than 0 and 1 is loaded as 1 and logged.
TEST_F(OperationsTest, OrdersOtherThanZeroOrOneLoadAsOneWithAWarning)
{
    // FrameOrder 77 and WordOrder -1 are out of range and load as 1; ByteOrder 1 is valid and must
    // load without a warning.
    const std::string text = "[Functions]\n"
                             "Function: 4 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 77 ByteOrder: 1 "
                             "WordOrder: -1 DWordOrder: 0\n[End]\n";
    ASSERT_EQ(table().Load(globals(), text, false), ZS_OK);
    ModbusOperation expected = Op(4, "word", 2, 3, 16);
    expected.frameOrder = 1;
    expected.byteOrder = 1;
    expected.wordOrder = 1;
    EXPECT_EQ(table().List(), std::vector<ModbusOperation>{expected});
    EXPECT_TRUE(Logged("LoadConfigFile warning: FrameOrder = 77 of operation 4 is not 0 or 1, 1 used!"));
    EXPECT_TRUE(Logged("LoadConfigFile warning: WordOrder = -1 of operation 4 is not 0 or 1, 1 used!"));
    EXPECT_FALSE(Logged("LoadConfigFile warning: ByteOrder"));
}

TEST_F(OperationsTest, AFailedLoadKeepsTheTableLogsAndShowsTheError)
{
    // Loads a one-entry table first so the later failures can be shown to leave it unchanged.
    ASSERT_EQ(table().Load(globals(), "[Functions]\n" + Entry(9, "3", "16", "word", 2) + "[End]", false), ZS_OK);
    std::vector<zui::Message> shown;
    // The handler records each message and answers it, so nothing blocks on a dialog; the previous
    // handler is restored before any ASSERT can return early while the lambda still refers to the
    // local vector.
    zui::MessageHandler previous = zui::SetMessageHandler([&](const zui::Message& message) {
        shown.push_back(message);
        return zui::kOk;
    });
    // The second entry has read function 5, which is invalid, so the load fails at entry 2 after
    // entry 1 has parsed.
    const std::string bad = "[Functions]\n" + Entry(1, "3", "16", "word", 2) + Entry(2, "5", "16", "word", 2);
    EXPECT_EQ(table().Load(globals(), bad, false), ZE_FAIL);
    EXPECT_TRUE(shown.empty());
    // The same text with the flag set to true must show exactly one error message, while the call
    // before with false showed none.
    EXPECT_EQ(table().Load(globals(), bad, true), ZE_FAIL);
    zui::SetMessageHandler(previous);

    // Neither failed load replaced the table: it still holds only operation 9.
    EXPECT_EQ(table().List(), std::vector<ModbusOperation>{Op(9, "word", 2, 3, 16)});
    EXPECT_TRUE(Logged("LoadConfigFile error: invalid read function code!\n"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, zui::kError);
    EXPECT_EQ(shown[0].caption, "Driver Modicon Modbus");
    EXPECT_EQ(shown[0].text, "Error in Config file: invalid read function code(token=5, 2\xBA function)!\n");
}

TEST_F(OperationsTest, TheWriterInBothFormats)
{
    UserTypesError error;
    // Compiling this struct makes Meter a known type, so the writer accepts an operation typed
    // Meter; the Unknown type at the end has no definition and makes Save fail.
    ASSERT_EQ(CompileUserTypes(globals(), "struct Meter { word; }", error), ZS_OK);
    // Store bypasses the parser, so names may be in any case and sizes and orders out of range,
    // which shows how the writer normalises them.
    table().Store(1, Op(1, "wOrD", 2, 63, 61, 1));
    table().Store(2, Op(2, "Meter", 2, 3, 62));
    ModbusOperation swapped = Op(3, "FLOAT", 70000, 4, 0);
    swapped.byteOrder = 1;
    swapped.dwordOrder = -1;
    table().Store(3, swapped);

    std::string text;
    ASSERT_EQ(table().Save(globals(), false, text), ZS_OK);
    // Read 63 and write 61 come out as 65 followed by the sub-function, wOrD and FLOAT are written
    // in their canonical spelling, Meter keeps its name, size 70000 becomes 4464 (70000 - 65536)
    // and DWordOrder -1 becomes 65535.
    const std::string newFormat = "[Functions]\n"
                                  "Function:\t1\nRead:\t65\t3\nWrite:\t65\t1\nType:\tword\nSize:\t2\nFrameOrder:\t0\n"
                                  "ByteOrder:\t0\nWordOrder:\t0\nDWordOrder:\t0\nUseBitMask:\t1\n"
                                  "Function:\t2\nRead:\t3\nWrite:\t65\t2\nType:\tMeter\nSize:\t2\nFrameOrder:\t0\n"
                                  "ByteOrder:\t0\nWordOrder:\t0\nDWordOrder:\t0\n"
                                  "Function:\t3\nRead:\t4\nWrite:\t0\nType:\tfloat\nSize:\t4464\nFrameOrder:\t0\n"
                                  "ByteOrder:\t1\nWordOrder:\t0\nDWordOrder:\t65535\n"
                                  "[End]\n";
    EXPECT_EQ(text, newFormat);
    // The other format writes built-in types by number, word as 6 and float as 8, while a user
    // type such as Meter keeps its name.
    ASSERT_EQ(table().Save(globals(), true, text), ZS_OK);
    EXPECT_NE(text.find("Type:\t6\n"), std::string::npos);
    EXPECT_NE(text.find("Type:\tMeter\n"), std::string::npos);
    EXPECT_NE(text.find("Type:\t8\n"), std::string::npos);

    // What the writer produced reads back to the same records (canonical names aside).
    COperationsTable reread;
    // On reading back, DWordOrder 65535 is neither 0 nor 1 and loads as 1, as in
    // OrdersOtherThanZeroOrOneLoadAsOneWithAWarning.
    ASSERT_EQ(reread.Load(globals(), newFormat, false), ZS_OK);
    EXPECT_EQ(reread.List()[0], Op(1, "word", 2, 63, 61, 1));
    EXPECT_EQ(reread.List()[1], Op(2, "Meter", 2, 3, 62));
    EXPECT_EQ(reread.List()[2].dwordOrder, 1);

    table().Store(4, Op(4, "Unknown", 2, 3, 16));
    // A failed Save must leave the output string as the caller passed it, so it is filled
    // beforehand with a known text.
    text = "untouched";
    EXPECT_EQ(table().Save(globals(), false, text), ZE_FAIL);
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(Logged("ERROR creating config file: invalid type \"Unknown\""));
}

TEST_F(OperationsTest, FindStoreListClear)
{
    ModbusOperation found;
    // Keys outside 1..500 give ZE_UNEXPECTED; a record whose own operation is 0 gives
    // ZE_INVALIDARG. Key and record need not agree: key 500 holds operation 7.
    EXPECT_EQ(table().Store(0, Op(1, "word", 2, 3, 16)), ZE_UNEXPECTED);
    EXPECT_EQ(table().Store(501, Op(1, "word", 2, 3, 16)), ZE_UNEXPECTED);
    EXPECT_EQ(table().Store(3, Op(0, "word", 2, 3, 16)), ZE_INVALIDARG);
    EXPECT_EQ(table().Store(500, Op(7, "word", 2, 3, 16)), ZS_OK);
    EXPECT_EQ(table().Store(2, Op(2, "dword", 4, 3, 16)), ZS_OK);
    EXPECT_EQ(table().Find(0, found), ZE_UNEXPECTED);
    EXPECT_EQ(table().Find(501, found), ZE_UNEXPECTED);
    // An empty slot within the range gives ZE_INVALIDARG, distinct from ZE_UNEXPECTED for a key
    // out of range.
    EXPECT_EQ(table().Find(3, found), ZE_INVALIDARG);
    ASSERT_EQ(table().Find(500, found), ZS_OK);
    EXPECT_EQ(found, Op(7, "word", 2, 3, 16));
    // List is ordered by key, so operation 2 under key 2 comes before operation 7 under key 500.
    EXPECT_EQ(table().List(), (std::vector<ModbusOperation>{Op(2, "dword", 4, 3, 16), Op(7, "word", 2, 3, 16)}));
    table().Clear();
    EXPECT_TRUE(table().List().empty());
    EXPECT_EQ(table().Find(500, found), ZE_INVALIDARG);
}

TEST_F(OperationsTest, ReadersSeeEitherTheOldOrTheNewTableWhole)
{
    // a and b both define operations 1 to 50 but differ in every read function, 3 against 4, so a
    // list mixing both tables shows two read functions.
    std::string a = "[Functions]\n", b = "[Functions]\n";
    for (int op = 1; op <= 50; ++op) {
        a += Entry(op, "3", "16", "word", 2);
        b += Entry(op, "4", "6", "int16", 2);
    }
    a += "[End]";
    b += "[End]";
    ASSERT_EQ(table().Load(globals(), a, false), ZS_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    // Counts every torn view: a list of other than 50 records, records with differing read
    // functions, or operation 25 missing while a load replaces the table.
    std::thread reader([&] {
        while (!stop) {
            const std::vector<ModbusOperation> records = table().List();
            if (records.size() != 50)
                ++mixed;
            for (const ModbusOperation& record : records)
                if (record.readFunction != records.front().readFunction)
                    ++mixed;
            ModbusOperation found;
            if (table().Find(25, found) != ZS_OK)
                ++mixed;
        }
    });
    // 200 alternating loads, starting with b, while the reader runs; each load has to replace the
    // table as one step for mixed to stay 0.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(table().Load(globals(), i % 2 == 0 ? b : a, false), ZS_OK);
    stop = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
