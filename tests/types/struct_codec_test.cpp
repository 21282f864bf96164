// Values of user-defined structure types.
#include "types/struct_layout.h"
#include "types/user_types_compiler.h"
#include "types_fixture.h"
#include "zolan/status.h"

using namespace typestest;
using namespace DriverDataTypes;

namespace {

// Seven structures cover the cases the tests need: M has plain fields of 2, 4 and 4 bytes (10
// bytes, 5 registers), T and S lead with a timestamp, E ends with one, B holds a BCD field, and O
// and D have no data field at all.
class StructTest : public TypesTest {
protected:
    StructTest()
    {
        UserTypesError error;
        const int32_t status = CompileUserTypes(globals(),
                                                "struct M { word a; dword b; float c; }\n"
                                                "struct T { timestamp = GenTime; GenTime t; dword d; }\n"
                                                "struct E { word w; timestamp = UTC32; }\n"
                                                "struct B { word w; BCD b; }\n"
                                                "struct S { timestamp = Sp_time; word w; }\n"
                                                "struct O { timestamp = UTC32; }\n"
                                                "struct D { DefaultAddress = 1; }\n",
                                                error);
        // EXPECT rather than ASSERT, so a failed compilation shows its message but the test body
        // still runs.
        EXPECT_EQ(status, ZS_OK) << error.message;
    }

    // Copies the bytes into a fresh DataBuffer and returns the status of GetValue, which fills
    // value in place; the request is taken by value, so the caller's copy is left as it was.
    int32_t Decode(ModbusRequest request, const Bytes& bytes, HVALUE value)
    {
        DataBuffer data;
        Fill(data, bytes);
        return casts().GetValue(request, data, value, 0, 0);
    }
    // Encodes into a fresh buffer and copies its bytes to out whatever the status, so out also
    // shows what a failed write left behind; first is passed straight to SetData.
    int32_t Encode(const ModbusRequest& request, HVALUE value, Bytes& out, uint16_t first = 0)
    {
        DataBuffer data;
        const int32_t status = casts().SetData(request, value, data, first);
        out = BytesOf(data);
        return status;
    }
};

// word 1, dword 2, float 1.5 and again with 3, 4, -2.
const Bytes kTwoM = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x3F, 0xC0, 0x00, 0x00,
                     0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0xC0, 0x00, 0x00, 0x00};

TEST_F(StructTest, DecodesElementsOrAListOfStructures)
{
    // Size 10 is one M structure; count 3 asks for its three fields as elements, giving an array
    // whose element types follow the fields, word as HV_U16 and dword as HV_U32.
    ModbusRequest request = Request("M", 10, 3);
    ValueRef value(hvCreate());
    ASSERT_EQ(Decode(request, kTwoM, value.Get()), ZS_OK);
    EXPECT_EQ(hvGetType(value.Get()), HV_HVAL | HV_ARRAY);
    ASSERT_EQ(hvGetCount(value.Get()), 3);
    EXPECT_EQ(Number(value.Get(), 0), 1);
    EXPECT_EQ(ElementType(value.Get(), 0), HV_U16);
    EXPECT_EQ(Number(value.Get(), 1), 2);
    EXPECT_EQ(ElementType(value.Get(), 1), HV_U32);
    EXPECT_EQ(Number(value.Get(), 2), 1.5);

    // With a structure count the value is a list of structures of `count` elements each.
    request.structCount = 2;
    // With structCount 2 the 20 bytes split at byte 10: word 1, dword 2 and float 1.5 form the
    // first structure, and 3, 4 and -2 the second, each a three-element array in the list.
    ASSERT_EQ(Decode(request, kTwoM, value.Get()), ZS_OK);
    EXPECT_EQ(hvGetType(value.Get()), HV_LIST);
    ASSERT_EQ(hvListCount(value.Get()), 2);
    // position is the cursor that hvListFirst and hvListNext advance; it starts at 0.
    uintptr_t position = 0;
    HVALUE first = hvListFirst(value.Get(), &position);
    HVALUE second = hvListNext(value.Get(), &position);
    ASSERT_EQ(hvGetCount(first), 3);
    ASSERT_EQ(hvGetCount(second), 3);
    EXPECT_EQ(Number(first, 2), 1.5);
    EXPECT_EQ(Number(second, 0), 3);
    EXPECT_EQ(Number(second, 1), 4);
    EXPECT_EQ(Number(second, 2), -2);

    // Five elements run on into the second structure.
    ASSERT_EQ(Decode(Request("M", 10, 5), kTwoM, value.Get()), ZS_OK);
    // Element 4 is index 4 - 3 = 1 of the second structure, its dword, which holds 4.
    EXPECT_EQ(Number(value.Get(), 4), 4);
    // A request from element 1 starts at that element's field.
    request = Request("M", 10, 2);
    // Element 1 is the dword, so the data given starts 2 bytes in, past the word, and the two
    // elements read are dword 2 and float 1.5.
    request.firstElement = 1;
    ASSERT_EQ(Decode(request, Bytes(kTwoM.begin() + 2, kTwoM.end()), value.Get()), ZS_OK);
    EXPECT_EQ(Number(value.Get(), 0), 2);
    EXPECT_EQ(Number(value.Get(), 1), 1.5);
    // With a structure count, a first element at a structure start gives whole structures
    // from that structure on.
    request = Request("M", 10, 3);
    request.structCount = 1;
    // Element 3 = 1 x 3 is the start of the second structure, so the data starts at byte 10 and
    // the list holds that one structure.
    request.firstElement = 3;
    ASSERT_EQ(Decode(request, Bytes(kTwoM.begin() + 10, kTwoM.end()), value.Get()), ZS_OK);
    ASSERT_EQ(hvListCount(value.Get()), 1);
    // The cursor is reset because it was used for the earlier list.
    position = 0;
    first = hvListFirst(value.Get(), &position);
    ASSERT_EQ(hvGetCount(first), 3);
    EXPECT_EQ(Number(first, 0), 3);
    EXPECT_EQ(Number(first, 2), -2);
}

TEST_F(StructTest, TheTimestampFieldSetsTheValuesTimestampAndEveryElementIsDelivered)
{
    // Twenty bytes of T: the 8-byte GenTime timestamp, the 8-byte GenTime field t and the dword d;
    // the timestamp field is not an element, so count 2 gives t and d.
    const Bytes one = {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7, // timestamp
                       0x07, 0xDB, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, // t
                       0x00, 0x00, 0x00, 0x09};                        // d
    const HVTIME stamp = TimeOf(2010, 12, 31, 23, 59, 59, 999);
    ValueRef value(hvCreate());
    ASSERT_EQ(Decode(Request("T", 20, 2), one, value.Get()), ZS_OK);
    ASSERT_EQ(hvGetCount(value.Get()), 2);
    EXPECT_EQ(Time(value.Get(), 0).seconds, TimeOf(2011, 1, 1, 0, 0, 0, 0).seconds);
    EXPECT_EQ(Number(value.Get(), 1), 9);
    // The value's timestamp carries the milliseconds as a fraction of a second: 999 ms adds 0.999
    // to the whole seconds.
    EXPECT_DOUBLE_EQ(hvGetTimestamp(value.Get()), stamp.seconds + 0.999);

    // A trailing timestamp is read with its structure when a structure count is given.
    ModbusRequest request = Request("E", 6, 1);
    request.structCount = 1;
    // Six bytes of E, the word and then the four-byte UTC32 timestamp; the timestamp goes to the
    // structure inside the list rather than to an element.
    ASSERT_EQ(Decode(request, {0x00, 0x05, 0x00, 0x00, 0x00, 0x2A}, value.Get()), ZS_OK);
    uintptr_t position = 0;
    HVALUE structure = hvListFirst(value.Get(), &position);
    EXPECT_EQ(Number(structure, 0), 5);
    EXPECT_EQ(hvGetTimestamp(structure), 42.0);
}

TEST_F(StructTest, DecodingFailures)
{
    ValueRef value(hvCreate());
    // An unknown type name fails with two class-6 history entries, the lookup's and GetValue's.
    EXPECT_EQ(Decode(Request("Missing", 2, 1), {0, 1}, value.Get()), ZE_UNEXPECTED);
    EXPECT_EQ(TakeHistory(),
              (std::vector<std::string>{"6:ERROR: type \"Missing\" not found(3)!",
                                        "6:CModbusLayer::GetValue error: invalid data type(\"Missing\")!"}));
    // A field that fails ends the decoding with its status.
    EXPECT_EQ(Decode(Request("M", 10, 3), {0, 1, 0, 0, 0, 2, 0x7F, 0x80, 0, 0}, value.Get()), ZE_FAIL);
    EXPECT_TRUE(Logged("ERROR interpreting struct \"M\""));
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{"2:ERROR: received INF float number!"});
    // A BCD field has no size inside a structure and is refused, never read past.
    EXPECT_EQ(Decode(Request("B", 2, 2), {0x12, 0x34, 0x56, 0x78}, value.Get()), ZE_UNEXPECTED);
    // The refusal is reported twice: in the history as a class-6 entry and in the log under the
    // structure's name.
    EXPECT_EQ(TakeHistory(),
              std::vector<std::string>{"6:CModbusLayer::GetValue error: invalid data type size for BCD (0)!"});
    EXPECT_TRUE(Logged("ERROR interpreting struct \"B\""));
    // A structure count with a first element inside a structure would cut the list at the
    // wrong fields; it is refused for any number of structures.
    for (uint16_t structures : {1, 2}) {
        ModbusRequest request = Request("M", 10, 3);
        request.structCount = structures;
        // 4 mod 3 = 1 points at M's dword inside the second structure, so the request is refused
        // with ZE_INVALIDARG.
        request.firstElement = 4;
        EXPECT_EQ(Decode(request, kTwoM, value.Get()), ZE_INVALIDARG);
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{"3:ERROR: a structure count needs a first element at the "
                                                          "start of a structure (element 4, 3 elements per "
                                                          "structure)!"});
    }
    // The log line has the same text as the history entry, without its class prefix.
    EXPECT_TRUE(Logged("ERROR: a structure count needs a first element at the start of a structure (element 4, 3 "
                       "elements per structure)!"));
    // No received data, or a structure without data fields: nothing to decode, no endless walk.
    EXPECT_EQ(Decode(Request("M", 10, 3), {}, value.Get()), ZE_UNEXPECTED);
    // O holds only a timestamp and D only a default address, so neither has an element to fill.
    EXPECT_EQ(Decode(Request("O", 4, 3), {0, 0, 0, 1}, value.Get()), ZE_UNEXPECTED);
    EXPECT_EQ(Decode(Request("D", 0, 3), {0, 0, 0, 1}, value.Get()), ZE_UNEXPECTED);
    // The three failures together leave three identical class-6 entries.
    EXPECT_EQ(TakeHistory(), std::vector<std::string>(3, "6:Internal Error - please contact the Varnex support!"));
}

TEST_F(StructTest, EncodesTheElementsAndTheTimestamp)
{
    // Five elements are one whole M (10 bytes) plus the word and dword of the next (2 + 4 bytes),
    // so the expected output is the first 16 bytes of kTwoM.
    ValueRef value(NewValueArray(5));
    hvSetElemR64(value.Get(), 0, 1);
    hvSetElemR64(value.Get(), 1, 2);
    hvSetElemR64(value.Get(), 2, 1.5);
    hvSetElemR64(value.Get(), 3, 3);
    hvSetElemR64(value.Get(), 4, 4);
    Bytes out;
    ASSERT_EQ(Encode(Request("M", 10, 5), value.Get(), out), ZS_OK);
    EXPECT_EQ(out, Bytes(kTwoM.begin(), kTwoM.begin() + 16));

    // A single element from the middle of a structure.
    ModbusRequest request = Request("M", 10, 1);
    // Element 2 is M's float, so only its four bytes are written.
    request.firstElement = 2;
    ValueRef single(NewValueArray(1));
    hvSetElemR64(single.Get(), 0, 1.5);
    ASSERT_EQ(Encode(request, single.Get(), out), ZS_OK);
    EXPECT_EQ(out, (Bytes{0x3F, 0xC0, 0x00, 0x00}));

    // The timestamp field is written from the value's timestamp, in every timestamp format.
    const HVTIME stamp = TimeOf(2010, 12, 31, 23, 59, 59, 999);
    ValueRef pair(NewValueArray(2));
    hvSetElemTime(pair.Get(), 0, TimeOf(2011, 1, 1, 0, 0, 0, 0));
    hvSetElemR64(pair.Get(), 1, 9);
    // The elements give t and d; the bytes of the timestamp field come from the value's own
    // timestamp, set here.
    hvSetTimestampTime(pair.Get(), &stamp);
    ASSERT_EQ(Encode(Request("T", 20, 2), pair.Get(), out), ZS_OK);
    // The output equals the bytes the timestamp test decodes, so encoding T reverses decoding it.
    EXPECT_EQ(out, (Bytes{0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7, 0x07, 0xDB,
                          0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09}));
    ValueRef word(NewValueArray(1));
    hvSetElemR64(word.Get(), 0, 7);
    hvSetTimestampTime(word.Get(), &stamp);
    // S puts its 8-byte Sp_time timestamp before the word; size 10 covers both, and the word 7
    // ends the output.
    ASSERT_EQ(Encode(Request("S", 10, 1), word.Get(), out), ZS_OK);
    EXPECT_EQ(out, (Bytes{0x00, 0x0A, 0x0C, 0x1F, 0x17, 0x3B, 0xEA, 0x5F, 0x00, 0x07}));
}

TEST_F(StructTest, EncodingFailures)
{
    ValueRef value(NewValueArray(3));
    Bytes out;
    ModbusRequest request = Request("M", 10, 3);
    // value is a three-element array with no element set; passing first 1, or starting the request
    // at element 1, both give ZE_UNEXPECTED and leave no history entry.
    EXPECT_EQ(Encode(request, value.Get(), out, 1), ZE_UNEXPECTED);
    request.firstElement = 1;
    EXPECT_EQ(Encode(request, value.Get(), out), ZE_UNEXPECTED);
    EXPECT_TRUE(TakeHistory().empty());
    // O and D have no data field, so encoding fails here as decoding does, each with a class-6
    // entry.
    EXPECT_EQ(Encode(Request("O", 4, 1), value.Get(), out), ZE_UNEXPECTED);
    EXPECT_EQ(Encode(Request("D", 0, 1), value.Get(), out), ZE_UNEXPECTED);
    ValueRef numbers(NewValueArray(2));
    hvSetElemR64(numbers.Get(), 0, 1);
    hvSetElemR64(numbers.Get(), 1, 2);
    // B's BCD field again has size 0; the SetData message is the only one that ends with a
    // newline.
    EXPECT_EQ(Encode(Request("B", 2, 2), numbers.Get(), out), ZE_UNEXPECTED);
    EXPECT_EQ(TakeHistory(),
              (std::vector<std::string>{"6:Internal Error - please contact the Varnex support!",
                                        "6:Internal Error - please contact the Varnex support!",
                                        "6:CModbusLayer::SetData error: invalid byDataTypeSize in type BCD (0)!\n"}));
    // An Sp_time timestamp out of its range fails the write.
    EXPECT_EQ(Encode(Request("S", 10, 1), value.Get(), out), ZE_INVALIDARG);
    EXPECT_TRUE(Logged("ERROR interpreting struct \"S\""));
    TakeHistory();

    // A structure value with fewer elements than the write carries, or with one that does not
    // fit its field, is refused.
    EXPECT_EQ(Encode(Request("M", 10, 3), numbers.Get(), out), ZE_INVALIDARG);
    // 65536 is one above the largest word, 65535, so element 0 cannot be written as M's word.
    hvSetElemR64(numbers.Get(), 0, 65536);
    EXPECT_EQ(Encode(Request("M", 10, 2), numbers.Get(), out), ZE_INVALIDARG);
    EXPECT_EQ(TakeHistory(),
              (std::vector<std::string>{
                  "3:ERROR: the value written has 2 elements, element 2 is missing (1 written from element 2)!",
                  "3:ERROR: value '65536' of element 0 cannot be written as word (not a number, or outside the "
                  "type's range)!"}));

    // The list a read with a structure count gives is not written as zeros.
    ValueRef list(hvCreate());
    // A list holding one structure array, the shape a read with a structure count returns.
    ASSERT_TRUE(hvMakeArray(list.Get(), HV_LIST, 0));
    ASSERT_TRUE(hvListAppend(list.Get(), value.Get()));
    EXPECT_EQ(Encode(Request("M", 10, 3), list.Get(), out), ZE_INVALIDARG);
    // Nothing is written: out is the empty buffer copied after the refusal.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{"3:ERROR: struct \"M\" cannot be written from a list of "
                                                      "structures: give its elements as one array!"});
}

TEST_F(StructTest, WritesCoverExactlyTheRegistersTheLayoutCounts)
{
    struct Case {
        const char* type;
        uint16_t first;
        uint16_t count;
    };
    const Case cases[] = {{"M", 0, 1}, {"M", 1, 1}, {"M", 2, 1}, {"M", 0, 4}, {"M", 0, 8},
                          {"T", 0, 1}, {"T", 1, 1}, {"T", 0, 2}, {"T", 0, 3}, {"E", 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " first " + std::to_string(c.first) + " count " + std::to_string(c.count));
        ModbusRequest request = Request(c.type, 0, c.count);
        request.firstElement = c.first;
        // Function 16 makes the request a write, so the register count covers only the fields of
        // the elements asked for.
        request.function = 16;
        ValueRef value(NewValueArray(c.count));
        for (uint16_t i = 0; i < c.count; ++i)
            hvSetElemTime(value.Get(), i, HVTIME{1u + i, 0});
        Bytes out;
        ASSERT_EQ(Encode(request, value.Get(), out), ZS_OK);
        UserType type;
        ASSERT_EQ(globals()->UserTypes().Lookup(c.type, type), ZS_OK);
        // Each register is two bytes, so in every case the encoded length must be twice the
        // layout's register count.
        EXPECT_EQ(out.size(), 2 * StructRegisterCount(type, request));
    }
}

} // namespace
