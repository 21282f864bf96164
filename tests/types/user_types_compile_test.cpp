// Compiling user-defined types into the driver's container, and their register layout.
#include "resources.h"
#include "types/struct_layout.h"
#include "types/user_type_callbacks.h"
#include "types/user_types_compiler.h"
#include "types_fixture.h"
#include "zolan/status.h"

using namespace typestest;
using namespace DriverDataTypes;

namespace {

// Gives direct access to the user-type container and keeps the error of the last compilation.
class CompileTest : public TypesTest {
protected:
    CUserTypes& types() { return globals()->UserTypes(); }
    // The lookup status is checked with EXPECT, so a missing name is reported and a default
    // UserType is returned.
    UserType Find(const std::string& name)
    {
        UserType type;
        EXPECT_EQ(types().Lookup(name, type), ZS_OK) << name;
        return type;
    }
    int32_t Compile(const std::string& text)
    {
        // Reset so that a message from an earlier compilation cannot show through.
        error_ = UserTypesError{};
        return CompileUserTypes(globals(), text, error_);
    }
    const UserTypesError& error() const { return error_; }

private:
    UserTypesError error_;
};

// Joins each field's type name and field name with a space; an unnamed field leaves a trailing
// space.
std::vector<std::string> FieldNames(const UserType& type)
{
    std::vector<std::string> names;
    for (const UserTypeField& field : type.fields)
        names.push_back(std::string(TypeNameFromCode(field.typeCode)) + " " + field.name);
    return names;
}

TEST_F(CompileTest, TheDefaultTextDeclaresNoTypeAndItsSamplesCompile)
{
    // The shipped default text compiles but declares no type, and the empty text does the same.
    const std::string text(res::DefaultUserTypesText());
    ASSERT_EQ(Compile(text), ZS_OK) << error().message;
    EXPECT_EQ(types().Count(), 0u);
    ASSERT_EQ(Compile(""), ZS_OK);
    EXPECT_EQ(types().Count(), 0u);

    // The same text with the block comment around the samples taken away.
    std::string samples = text;
    samples.replace(samples.find("/* Sample"), 2, "//");
    samples.erase(samples.rfind("*/"), 2);
    ASSERT_EQ(Compile(samples), ZS_OK) << error().message << " at " << error().position;
    EXPECT_EQ(types().Names(), (std::vector<std::string>{"TYPE1", "TYPE2", "TYPE3"}));

    const UserType type1 = Find("TYPE1");
    EXPECT_EQ(FieldNames(type1), (std::vector<std::string>{"int16 ", "word ", "dword ", "int32 "}));
    // Offsets count registers: int16 and word take one each and dword two, so int32 starts at 4
    // and the whole structure takes 6 registers, or 12 bytes.
    EXPECT_EQ(type1.registerOffsets, (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(type1.totalSize, 12);
    EXPECT_EQ(type1.totalRegisters, 6);
    // -1 and kUnknownType mean no timestamp, no default address and no type code.
    EXPECT_EQ(type1.timestampIndex, -1);
    EXPECT_EQ(type1.timestampType, kUnknownType);
    EXPECT_EQ(type1.defaultAddress, -1);
    EXPECT_EQ(type1.typeCode, kUnknownType);

    const UserType type2 = Find("TYPE2");
    EXPECT_EQ(FieldNames(type2),
              (std::vector<std::string>{"GenTime timestamp", "GenTime timeField", "dword dwordField"}));
    // The timestamp counts as a field: GenTime takes 4 registers, so t starts at 4 and the dword
    // at 8, while DataFieldCount leaves the timestamp out and gives 2.
    EXPECT_EQ(type2.registerOffsets, (std::vector<int32_t>{0, 4, 8}));
    EXPECT_EQ(type2.totalSize, 20);
    EXPECT_EQ(type2.timestampIndex, 0);
    EXPECT_EQ(type2.timestampType, kGenTime);
    EXPECT_EQ(type2.DataFieldCount(), 2u);

    const UserType type3 = Find("TYPE3");
    // TYPE3 has default address 0x101 and a leading UTC32 timestamp; its 7 fields take 14
    // registers, the last starting at register 12.
    EXPECT_EQ(type3.defaultAddress, 0x101);
    EXPECT_EQ(type3.timestampIndex, 0);
    EXPECT_EQ(type3.timestampType, kUTC32);
    EXPECT_EQ(type3.fields.size(), 7u);
    EXPECT_EQ(type3.fields[6].name, "Ic");
    EXPECT_EQ(type3.totalSize, 28);
    EXPECT_EQ(type3.totalRegisters, 14);
    EXPECT_EQ(type3.registerOffsets.back(), 12);
}

TEST_F(CompileTest, NamesAreFoundOnlyInTheirOwnCase)
{
    ASSERT_EQ(Compile("struct Meter { word; dword; float; }"), ZS_OK);
    const UserType meter = Find("Meter");
    EXPECT_EQ(meter.totalSize, 10);
    EXPECT_EQ(meter.totalRegisters, 5);
    // word takes 1 register and dword 2, so the offsets are 0, 1 and 3, and 5 registers in all.
    EXPECT_EQ(meter.registerOffsets, (std::vector<int32_t>{0, 1, 3}));
    UserType other;
    EXPECT_EQ(types().Lookup("meter", other), ZE_FAIL);
    EXPECT_EQ(types().Lookup("METER", other), ZE_FAIL);
    // A new compilation replaces the whole set.
    ASSERT_EQ(Compile("struct Other { word; }"), ZS_OK);
    EXPECT_EQ(types().Names(), std::vector<std::string>{"Other"});
}

TEST_F(CompileTest, AnErrorLeavesNoTypesAlthoughEarlierStructuresWereCommitted)
{
    const std::string text = "struct A { word; }\nstruct B { foo; }";
    {
        // The building callback commits after every structure.
        CUserTParseCB callback(globals());
        EXPECT_EQ(UserTypeParser::Parse(text, callback), 0);
        EXPECT_EQ(types().Names(), std::vector<std::string>{"A"});
    }
    // Compiling the same text fails and leaves the container empty, so the committed A does not
    // survive.
    EXPECT_EQ(Compile(text), ZE_FAIL);
    EXPECT_EQ(error().message, "syntax error: unknown built-in type \"foo\"");
    // The position is that of the ';' after the unknown name, three characters before the end.
    EXPECT_EQ(error().position, text.size() - 3);
    EXPECT_EQ(types().Count(), 0u);

    ASSERT_EQ(Compile("struct Kept { word; }"), ZS_OK);
    // Checking a text touches nothing, valid or not.
    UserTypesError checkError;
    // CheckUserTypes reports the error of an invalid text in its own error object.
    EXPECT_EQ(CheckUserTypes(globals(), "struct New { word; }", checkError), ZS_OK);
    EXPECT_EQ(CheckUserTypes(globals(), "struct New { word }", checkError), ZE_FAIL);
    EXPECT_EQ(checkError.message, "syntax error: expected name, '=' or ';'");
    EXPECT_EQ(types().Names(), std::vector<std::string>{"Kept"});
}

// One register-count case: function code, first element, element count and the expected number of
// registers.
struct LayoutCase {
    int32_t function;
    uint16_t first;
    uint16_t count;
    uint32_t registers;
};

// Only function, first element and count are set; the layout functions below get the type as a
// separate argument.
ModbusRequest LayoutRequest(const LayoutCase& c)
{
    ModbusRequest request;
    request.function = c.function;
    request.firstElement = c.first;
    request.count = c.count;
    return request;
}

TEST_F(CompileTest, RegisterCountsAndStartRegistersOfStructureRequests)
{
    ASSERT_EQ(Compile("struct M { word; dword; float; }\n"
                      "struct T { timestamp = GenTime; GenTime t; dword d; }\n"
                      "struct S { timestamp = UTC32; }"),
              ZS_OK)
        << error().message;
    const UserType m = Find("M");
    // M has 5 registers per structure. Reads (functions 3, 4, 63) round up to whole structures: 3
    // elements is 1 structure, 4 is 2 and 7 is 3. Writes (16) count only the fields asked for: 4
    // elements from 0 are 5 + 1 = 6, 5 elements add the dword for 8, element 4 alone is a dword
    // (2), and count 0 gives 0.
    const LayoutCase mCases[] = {
        // Reads take whole structures.
        {3, 0, 3, 5},
        {3, 0, 4, 10},
        {4, 0, 1, 5},
        {63, 0, 7, 15},
        // Writes take the fields of their elements.
        {16, 0, 1, 1},
        {16, 1, 1, 2},
        {16, 4, 1, 2},
        {16, 0, 3, 5},
        {16, 0, 4, 6},
        {16, 0, 5, 8},
        {16, 0, 0, 0},
    };
    for (const LayoutCase& c : mCases) {
        SCOPED_TRACE("function " + std::to_string(c.function) + " count " + std::to_string(c.count) + " first " +
                     std::to_string(c.first));
        EXPECT_EQ(StructRegisterCount(m, LayoutRequest(c)), c.registers);
    }
    // Element e starts at 5 x (e / 3) plus the offset of field e mod 3; element 4, for example,
    // starts at 5 + 1 = 6.
    const uint32_t mStarts[] = {0, 1, 3, 5, 6, 8};
    for (uint32_t first = 0; first < 6; ++first)
        EXPECT_EQ(StructStartRegister(m, first), mStarts[first]) << first;

    // With a leading timestamp, a request from the first element of a structure starts at
    // the timestamp; element e is the data field e mod 2.
    const UserType t = Find("T");
    // T takes 10 registers: 4 for the timestamp, 4 for t and 2 for d. A write of element 0
    // includes the timestamp, 4 + 4 = 8; three elements from 0 are a whole structure plus 8, which
    // is 18.
    const LayoutCase tCases[] = {
        {3, 0, 2, 10}, {3, 0, 3, 20}, {16, 0, 1, 8}, {16, 1, 1, 2}, {16, 0, 2, 10}, {16, 0, 3, 18},
    };
    for (const LayoutCase& c : tCases) {
        SCOPED_TRACE("T function " + std::to_string(c.function) + " count " + std::to_string(c.count) + " first " +
                     std::to_string(c.first));
        EXPECT_EQ(StructRegisterCount(t, LayoutRequest(c)), c.registers);
    }
    // Element 1 is d at register 8, element 2 starts the next structure at 10, and element 3 is
    // its d at 10 + 8 = 18.
    EXPECT_EQ(StructStartRegister(t, 0), 0u);
    EXPECT_EQ(StructStartRegister(t, 1), 8u);
    EXPECT_EQ(StructStartRegister(t, 2), 10u);
    EXPECT_EQ(StructStartRegister(t, 3), 18u);

    // A structure of only a timestamp has no elements.
    const UserType s = Find("S");
    // Reads and writes both give 0 registers, and the start register is 0 for any element.
    EXPECT_EQ(StructRegisterCount(s, LayoutRequest({3, 0, 5, 0})), 0u);
    EXPECT_EQ(StructRegisterCount(s, LayoutRequest({16, 0, 5, 0})), 0u);
    EXPECT_EQ(StructStartRegister(s, 3), 0u);
}

} // namespace
