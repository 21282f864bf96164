// Type names, codes and sizes.
#include "types/type_lookup.h"
#include "types/type_table.h"
#include "types/user_types_compiler.h"
#include "types_fixture.h"

using namespace typestest;
using namespace DriverDataTypes;

namespace {

TEST(TypeTable, EveryBuiltInNameHasItsCodeAndSizeInAnyCase)
{
    struct Row {
        const char* name;
        uint8_t code;
        int32_t size;
    };
    // Codes run from 0 to 18 and then 20, with no name for 19.
    const Row rows[] = {
        {"bit", 0, 0},      {"char", 1, 1},     {"byte", 2, 1},       {"int8", 3, 1},       {"int16", 4, 2},
        {"int32", 5, 4},    {"word", 6, 2},     {"dword", 7, 4},      {"float", 8, 4},      {"float_GE", 9, 4},
        {"double", 10, 8},  {"string", 11, 0},  {"BCD", 12, 0},       {"GE_events", 13, 0}, {"Multibit", 14, 0},
        {"GenTime", 15, 8}, {"Sp_time", 16, 8}, {"SP_events", 17, 0}, {"UTC64d", 18, 8},    {"UTC32", 20, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BuiltInTypeCode(row.name), row.code);
        EXPECT_STREQ(TypeNameFromCode(row.code), row.name);
        EXPECT_EQ(BuiltInTypeSize(row.code), row.size);
        EXPECT_TRUE(IsBuiltInTypeName(row.name));
        std::string upper = row.name;
        for (char& c : upper)
            c = char(toupper(static_cast<unsigned char>(c)));
        // Codes are found in any case, but IsBuiltInTypeName accepts only the exact spelling, so
        // the upper-case form passes only where it equals the name, as it does for BCD.
        EXPECT_EQ(BuiltInTypeCode(upper), row.code);
        EXPECT_EQ(IsBuiltInTypeName(upper), upper == row.name);
    }
    // Codes with no built-in type, including the gap at 19, give an empty name.
    for (uint32_t code : {19u, 21u, 255u, 1000u})
        EXPECT_STREQ(TypeNameFromCode(code), "");
    // Unknown names, including the empty one, map to kUnknownType.
    EXPECT_EQ(BuiltInTypeCode("words"), kUnknownType);
    EXPECT_EQ(BuiltInTypeCode(""), kUnknownType);
}

class TypeLookupTest : public TypesTest {};

TEST_F(TypeLookupTest, UserTypesAreFoundWithCaseAndUnknownNamesAreReported)
{
    UserTypesError error;
    ASSERT_EQ(CompileUserTypes(globals(), "struct Meter { word; dword; float; }", error), 0) << error.message;
    EXPECT_EQ(casts().TypeCodeFromName("word"), kWord);
    // A compiled structure name gives kUserType, and its size adds up its fields: 2 + 4 + 4 = 10
    // bytes.
    EXPECT_EQ(casts().TypeCodeFromName("Meter"), kUserType);
    EXPECT_EQ(casts().TypeSizeFromName("Meter"), 10);
    EXPECT_EQ(casts().TypeSizeFromName("GenTime"), 8);
    // Successful lookups leave no history entry.
    EXPECT_TRUE(TakeHistory().empty());

    // Structure names match only in their own case; each miss is logged and also stored in the
    // history as a class-6 entry.
    EXPECT_EQ(casts().TypeCodeFromName("meter"), kUnknownType);
    // -1 is the size reported for an unknown name.
    EXPECT_EQ(casts().TypeSizeFromName("METER"), -1);
    EXPECT_EQ(TakeHistory(), (std::vector<std::string>{"6:ERROR: type \"meter\" not found(3)!",
                                                       "6:ERROR: type \"METER\" not found(4)!"}));
    EXPECT_TRUE(Logged("ERROR: type \"meter\" not found(3)!"));
    EXPECT_TRUE(Logged("ERROR: type \"METER\" not found(4)!"));
}

TEST_F(TypeLookupTest, BuiltInNamesWinOverAStructureOfTheSameName)
{
    UserTypesError error;
    ASSERT_EQ(CompileUserTypes(globals(), "struct Word { dword; dword; }", error), 0) << error.message;
    EXPECT_TRUE(globals()->UserTypes().Contains("Word"));
    // The structure Word is stored, yet name lookup gives the built-in word code and its 2-byte
    // size, not the structure's.
    EXPECT_EQ(casts().TypeCodeFromName("Word"), kWord);
    EXPECT_EQ(casts().TypeSizeFromName("Word"), 2);
}

} // namespace
