// The text syntax of values in mbdrv's settings file and on its command line:
//
//   null | i8 -5 | u8 5 | i16 .. | u16 .. | i32 .. | u32 .. | r32 1.5 | r64 0.1
//   str "text with \n \t \" \\ \xHH escapes" "adjacent strings are joined"
//   time 2024-02-29T12:30:00.250Z                      (UTC)
//   u16[] {1, 2, 3}   str[] {"a", "b"}   time[] {...}  (arrays of one type)
//   hval[] {u32 1, str "x"}                            (array of values)
//   list {u32 1, hval[] {}}                            (list of values)
//
// Whole numbers are decimal (a leading zero does not make them octal) or hexadecimal after "0x".
// A value may be followed by "@quality N" and "@timestamp SECONDS" when they are not the
// defaults (192 and 0). Every value written this way reads back exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "hv.h"

namespace mbdrv {

// The text of a value; nested values and multi-line strings continue on indented lines.
std::string FormatValue(HVALUE value, int indent = 0);

// A string in double quotes with escapes.
std::string QuoteString(std::string_view text);

// Reads values from a text, with line numbers for error messages. '#' starts a comment that
// runs to the end of the line.
class SyntaxReader {
public:
    explicit SyntaxReader(std::string_view text) : text_(text) {}

    // Parses one value into a new handle (which the caller releases). On failure returns 0
    // with error set to "line N: ...".
    HVALUE ReadValue(std::string& error);

    // Token-level access for the file layer.
    bool AtEnd();
    // A bare word (letters, digits and . _ $ - + : [ ]), or a quoted string when allowQuoted;
    // line, when given, receives the line it is on.
    bool ReadName(std::string& name, bool allowQuoted, std::string& error, unsigned* line = nullptr);
    bool Expect(char symbol, std::string& error);
    bool PeekSymbol(char symbol);
    unsigned Line() const { return line_; }

private:
    enum class Kind { End, Word, String, Symbol, Bad };
    struct Token {
        Kind kind = Kind::End;
        std::string text;
        unsigned line = 1;
    };

    Token Next();
    const Token& Peek();
    void SkipBlanks();
    bool ReadQuoted(std::string& out);
    bool Fail(std::string& error, unsigned line, const std::string& message);
    HVALUE ReadValueAt(int depth, std::string& error);
    bool ReadStringPieces(std::string& out, std::string& error);
    bool ReadAttributes(HVALUE value, std::string& error);
    bool ReadScalarInto(HVALUE value, uint8_t type, std::string& error);

    std::string_view text_;
    size_t pos_ = 0;
    unsigned line_ = 1;
    bool peeked_ = false;
    Token peek_;
};

// A time as this syntax writes it (2024-02-29T12:30:00.250Z, UTC), or "?" when it does not convert.
std::string FormatTime(const HVTIME& time);

// Type keyword of an element type ("u16"), or null for a type that has none.
const char* TypeKeyword(uint8_t type);
// Element type of a keyword, or -1.
int TypeFromKeyword(std::string_view keyword);

// Converts a plain text (as typed on a command line) into an element of the given type.
// Returns false with error set when it does not fit.
bool ParsePlainScalar(std::string_view text, uint8_t type, HVALUE value, std::string& error);

} // namespace mbdrv
