// The tokens and the grammar of the user-types language, with the driver's callback rules.
#include <cstring>

#include "types/type_table.h"
#include "types/user_type_callbacks.h"
#include "types/user_type_lexer.h"
#include "types/user_type_parser.h"
#include "types_fixture.h"

using namespace typestest;
using namespace UserTypeParser;

namespace {

using namespace std::string_literals;

// Short labels for the token kinds, matching the prefixes in the expected lists; "?" covers a
// value outside the listed kinds.
std::string KindName(TokenKind kind)
{
    switch (kind) {
    case TokenKind::kEnd:
        return "end";
    case TokenKind::kWhiteSpace:
        return "ws";
    case TokenKind::kLineComment:
        return "line";
    case TokenKind::kBlockComment:
        return "block";
    case TokenKind::kIdentifier:
        return "id";
    case TokenKind::kDecimal:
        return "dec";
    case TokenKind::kHexadecimal:
        return "hex";
    case TokenKind::kSymbol:
        return "sym";
    case TokenKind::kInvalid:
        return "bad";
    }
    return "?";
}

// "kind:text" of every token but white space, up to the end.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    Lexer lexer(text);
    size_t previousEnd = 0;
    for (;;) {
        const Token token = lexer.Next();
        // Tokens must cover the text without gaps or overlaps: each ends exactly its own length
        // after the previous end, white space and the end token included.
        EXPECT_EQ(token.end, previousEnd + token.text.size());
        previousEnd = token.end;
        if (token.kind == TokenKind::kEnd)
            return out;
        if (token.kind != TokenKind::kWhiteSpace)
            out.push_back(KindName(token.kind) + ":" + std::string(token.text));
    }
}

// A token is the longest prefix the lexer walks through. When that prefix stops before it forms a
// whole token, it comes out as bad, including the byte that broke it, and lexing starts again
// right after it.
TEST(UserTypesLexer, TokensAreTheLongestRunsTheMachineAccepts)
{
    struct Case {
        // Built as std::string so the last case, written with the s suffix, keeps its NUL byte; a
        // plain string literal would end at that byte.
        std::string text;
        std::vector<std::string> tokens;
    };
    // So "12.x" gives bad "12." because a dot needs a digit after it, and "1.5.3" splits at the
    // second dot. A sign or a second leading zero cuts off a hex prefix, as "-0x5" and "00x5"
    // show. A tab or a CR without LF ends a line comment as bad, and a control byte ends a block
    // comment the same way. Bytes 0x7F and up are single symbols.
    const Case cases[] = {
        {"struct T1{", {"id:struct", "id:T1", "sym:{"}},
        {"$a_1 _b9$", {"id:$a_1", "id:_b9$"}},
        {"12 -5 +7 .5 1.25 -.5", {"dec:12", "dec:-5", "dec:+7", "dec:.5", "dec:1.25", "dec:-.5"}},
        {"12.x", {"bad:12.", "id:x"}},
        {"1.5.3", {"dec:1.5", "dec:.3"}},
        {"-.x", {"bad:-.", "id:x"}},
        {"- + . -x", {"sym:-", "sym:+", "sym:.", "sym:-", "id:x"}},
        {"10x 00x5", {"dec:10", "id:x", "dec:00", "id:x5"}},
        {"0x1F 0X0 0x1G 0x", {"hex:0x1F", "hex:0X0", "hex:0x1", "id:G", "bad:0x"}},
        {"-0x5", {"dec:-0", "id:x5"}},
        {"// note\nx", {"line:// note\n", "id:x"}},
        {"// note\r\nx", {"line:// note\r\n", "id:x"}},
        {"// at the end", {"line:// at the end"}},
        {"// a\tb", {"bad:// a\t", "id:b"}},
        {"// a\rb", {"bad:// a\r", "id:b"}},
        {"/* a\t\r\n* */x", {"block:/* a\t\r\n* */", "id:x"}},
        {"/**/", {"block:/**/"}},
        {"/* a ***/x", {"block:/* a ***/", "id:x"}},
        {"/* a **/", {"bad:/* a **/"}},
        {"/* a \x01 */", {"bad:/* a \x01", "sym:*", "sym:/"}},
        {"\x01x", {"bad:\x01", "id:x"}},
        {"/x;=}\x7F\xC3\xA9", {"sym:/", "id:x", "sym:;", "sym:=", "sym:}", "sym:\x7F", "sym:\xC3", "sym:\xA9"}},
        {"a\0b"s, {"id:a", "bad:\0"s, "id:b"}},
    };
    for (const Case& c : cases) {
        // Shows the failing case's text beside any mismatch.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
}

class ParserTest : public TypesTest {};

// The cases check the grammar first, then the driver's callback rules: name length, duplicate
// types and fields, reserved words, unsupported types, timestamp formats, and the default address
// range of 0 to 65535. That range rejects -1, 0x10000 and a number too big for any integer alike.
TEST_F(ParserTest, EveryErrorWithItsPositionJustAfterTheOffendingToken)
{
    struct Case {
        std::string text;
        std::string message;
        std::string endsAt; // the text up to the position; empty: the end of the text
    };
    // Every case must fail, and its message is compared exactly, leading space included. The
    // position must fall just past the offending token: for "  123 struct" that is 5, the length
    // of "  123". When the text ends before the grammar is done, or a block comment is left open,
    // the position is the text's length, which an empty endsAt stands for.
    const Case cases[] = {
        {"{", " syntax error : '{'", "{"},
        {"  123 struct", " syntax error : '123'", "  123"},
        {"structx A {", " syntax error : 'struct' expected", "structx"},
        {"struct 1A {", " syntax error : '1'", "struct 1"},
        {"struct A [", " syntax error : '{' expected", "struct A ["},
        {"struct A {}", " syntax error : '}'", "struct A {}"},
        {"struct A { foo; }", "syntax error: unknown built-in type \"foo\"", "struct A { foo"},
        {"struct A { Word; }", "syntax error: unknown built-in type \"Word\"", "struct A { Word"},
        {"struct A { word x y }", "syntax error: expected ';'", "struct A { word x y"},
        {"struct A { word; 5 }", "syntax error - expected name", "struct A { word; 5"},
        {"struct A { word ( }", "syntax error: expected name, '=' or ';'", "struct A { word ("},
        {"struct A { DefaultAddress = 1.5; }", "syntax error: expected an integer", "struct A { DefaultAddress = 1.5"},
        {"struct A { DefaultAddress = ';' }", "syntax error : number or format identifier expected",
         "struct A { DefaultAddress = '"},
        {"struct A { timestamp x; }", "syntax error: 'timestamp' is a LValue, not a type", "struct A { timestamp x"},
        {"struct A { word; } 5", " syntax error : 'struct' or end of file expected", "struct A { word; } 5"},
        {"struct A { word; } strict", " syntax error : 'struct' expected", "struct A { word; } strict"},
        {"struct A { word x;", "Unexpected end of file", ""},
        {"struct A { word x", "Unexpected end of file", ""},
        {"struct", "Unexpected end of file", ""},
        {"// a\tb", " syntax error : '// a\t'", "// a\t"},
        {"/* not closed **/", " syntax error : '/* not closed **/'", ""},
        {"struct A { word; } /* open", " syntax error : 'struct' or end of file expected", ""},
        // The driver's callback rules.
        {"struct ABCDEFG { word; }", "error: type name 'ABCDEFG' must have up to 6 characteres", "struct ABCDEFG"},
        {"struct A { word; }\nstruct A { word; }", "error - type 'A' already defined", "struct A { word; }\nstruct A"},
        {"struct A { word word; }", "syntax error: 'word' is a reserved word", "struct A { word word"},
        {"struct A { word Struct; }", "syntax error: 'Struct' is a reserved word", "struct A { word Struct"},
        {"struct A { word TimeStamp; }", "syntax error: 'TimeStamp' is a reserved word", "struct A { word TimeStamp"},
        {"struct A { string s; }", "ERROR: type \"string\" not supported within a user defined type!",
         "struct A { string s"},
        {"struct A { bit; }", "ERROR: type \"bit\" not supported within a user defined type!", "struct A { bit"},
        {"struct A { timestamp; }", "ERROR: type \"timestamp\" not supported within a user defined type!",
         "struct A { timestamp"},
        {"struct A { word x; dword x; }", "error: 'x' already defined", "struct A { word x; dword x"},
        {"struct A { timestamp = UTC32; timestamp = GenTime; }",
         "error: timestamp format already defined for this type", "struct A { timestamp = UTC32; timestamp = GenTime"},
        {"struct A { timestamp = utc32; }", "syntax error: invalid timestamp format 'utc32'",
         "struct A { timestamp = utc32"},
        {"struct A { timestamp = word; }", "syntax error: invalid timestamp format 'word'",
         "struct A { timestamp = word"},
        {"struct A { DefaultAddress = 65536; }", "error: default address out of range (0-65535)",
         "struct A { DefaultAddress = 65536"},
        {"struct A { DefaultAddress = -1; }", "error: default address out of range (0-65535)",
         "struct A { DefaultAddress = -1"},
        {"struct A { DefaultAddress = 0x10000; }", "error: default address out of range (0-65535)",
         "struct A { DefaultAddress = 0x10000"},
        {"struct A { DefaultAddress = 99999999999999999999999; }", "error: default address out of range (0-65535)",
         "struct A { DefaultAddress = 99999999999999999999999"},
        {"struct A { DefaultAddress = 1; DefaultAddress = 2; }", "error: default address already defined for this type",
         "struct A { DefaultAddress = 1; DefaultAddress = 2"},
        {"struct A { DefaultAddress = UTC32; }", "syntax error: number expected", "struct A { DefaultAddress = UTC32"},
        {"struct A { timestamp = 5; }", "syntax error: invalid attibute 'timestamp'", "struct A { timestamp = 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new callback for each case, so no message or position carries over from the case
        // before.
        DriverDataTypes::CUserTParseCheckCB callback(globals());
        // Parse answers 0 on failure; the callback keeps the message and the position it was
        // given.
        EXPECT_EQ(Parse(c.text, callback), 0);
        EXPECT_EQ(callback.ErrorMessage(), c.message);
        // Guards the table itself: a nonempty endsAt must be a prefix of the text, or its length
        // would not be a position in it.
        ASSERT_TRUE(c.endsAt.empty() || c.text.compare(0, c.endsAt.size(), c.endsAt) == 0);
        EXPECT_EQ(callback.ErrorPosition(), c.endsAt.empty() ? c.text.size() : c.endsAt.size());
    }
}

TEST_F(ParserTest, TextsWithoutDeclarationsAndValidDeclarationsAreAccepted)
{
    // Empty text, white space and comments alone are valid. So are structs back to back without
    // blanks, attributes mixed with fields, and names starting with $.
    const char* const texts[] = {
        "",
        " \r\n\t",
        "// only a comment",
        "/* a\r\n block */ // and a line\r\n",
        "struct A { DefaultAddress = 0x10; timestamp = GenTime; word; dword d; }",
        "struct A{word;}struct B{UTC64d t;timestamp=Sp_time;}",
        "struct $_9 { DefaultAddress = 65535; float_GE f; double; BCD b; Sp_time s; UTC32 u; int16; int32; }",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        DriverDataTypes::CUserTParseCheckCB callback(globals());
        // On failure, the streamed message shows why Parse rejected the text.
        EXPECT_EQ(Parse(text, callback), 1) << callback.ErrorMessage();
        EXPECT_EQ(callback.ErrorMessage(), "");
    }
}

// Records the constructs the parser reports.
class RecordingCallback final : public IParseCallBack {
public:
    // One entry per callback, with its arguments, in the order the parser made the calls.
    std::vector<std::string> calls;
    std::string stopAt; // the call that answers 0

    int BeginStruct(std::string_view name, size_t position) override
    {
        return Record("BeginStruct(" + std::string(name) + "," + std::to_string(position) + ")");
    }
    int EndStruct() override { return Record("EndStruct()"); }
    // Records straight into calls rather than through Record, so stopAt never applies to errors,
    // and always answers 1.
    int OnError(size_t position, std::string_view message) override
    {
        calls.push_back("OnError(" + std::to_string(position) + "," + std::string(message) + ")");
        return 1;
    }
    // Uses the driver's own list of built-in names, so this parser sees the same field types the
    // driver does.
    int IsBuiltInType(std::string_view word) override { return DriverDataTypes::IsBuiltInTypeName(word) ? 1 : 0; }
    // Only these two names count as attributes; the bool result converts to 1 or 0.
    int IsAttribute(std::string_view word) override { return word == "DefaultAddress" || word == "timestamp"; }
    int UnnamedField(std::string_view type, size_t position) override
    {
        return Record("UnnamedField(" + std::string(type) + "," + std::to_string(position) + ")");
    }
    // Logged by name only; the expected list shows the text below never leads here.
    int NumberAttribute2(std::string_view, int64_t, size_t) override { return Record("NumberAttribute2"); }
    int NumberAttribute(std::string_view name, int64_t number, size_t position) override
    {
        return Record("NumberAttribute(" + std::string(name) + "," + std::to_string(number) + "," +
                      std::to_string(position) + ")");
    }
    int NameAttribute(std::string_view leftSide, std::string_view name, size_t position) override
    {
        return Record("NameAttribute(" + std::string(leftSide) + "," + std::string(name) + "," +
                      std::to_string(position) + ")");
    }
    int NamedField(std::string_view type, std::string_view name, size_t position) override
    {
        return Record("NamedField(" + std::string(type) + "," + std::string(name) + "," + std::to_string(position) +
                      ")");
    }

private:
    int Record(const std::string& call)
    {
        calls.push_back(call);
        // rfind(stopAt, 0) == 0 tests whether the call starts with stopAt, so "NamedField" stops
        // on "NamedField(dword,x,28)". An empty stopAt is a prefix of every string, hence the
        // empty check that keeps a default callback answering 1 each time.
        return call.rfind(stopAt, 0) == 0 && !stopAt.empty() ? 0 : 1;
    }
};

TEST(UserTypesParser, ReportsEachConstructInOrderAndStopsWhenTheCallbackSaysSo)
{
    // Positions are offsets just past the token named. 'A' sits at offset 7, so BeginStruct gets
    // 8; 0x1F ends at 53 and is reported as 31. The plus sign in +12 is accepted and dropped.
    const std::string text = "struct A {\n  word;\n  dword x;\n  DefaultAddress = 0x1F;\n  timestamp = UTC32;\n}\n"
                             "struct B { DefaultAddress = +12; }";
    RecordingCallback callback;
    EXPECT_EQ(Parse(text, callback), 1);
    const std::vector<std::string> expected = {
        "BeginStruct(A,8)",
        "UnnamedField(word,17)",
        "NamedField(dword,x,28)",
        "NumberAttribute(DefaultAddress,31,53)",
        "NameAttribute(timestamp,UTC32,74)",
        "EndStruct()",
        "BeginStruct(B,86)",
        "NumberAttribute(DefaultAddress,12,109)",
        "EndStruct()",
    };
    EXPECT_EQ(callback.calls, expected);

    RecordingCallback stopping;
    stopping.stopAt = "NamedField";
    // Once NamedField answers 0, Parse returns 0 at once: no further calls follow and, as the list
    // shows, no OnError either.
    EXPECT_EQ(Parse(text, stopping), 0);
    EXPECT_EQ(stopping.calls,
              (std::vector<std::string>{"BeginStruct(A,8)", "UnnamedField(word,17)", "NamedField(dword,x,28)"}));
}

} // namespace
