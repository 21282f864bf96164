/*
 * Recursive-descent parser over the lexer's tokens. Run expects a series of declarations,
 * Declaration reads the name and brace and calls Member until '}', and Member hands attribute
 * values to Attribute. Each accepted construct reaches the callback as soon as it is read, so a
 * structure's earlier members are already handed over when a later error stops the parse. The
 * first error is reported once, by Error or EndOfFile here or by the callback itself, and every
 * level then returns 0 up to Run.
 */
#include "types/user_type_parser.h"

#include <limits>
#include <string>

#include "core/format_text.h"
#include "types/user_type_lexer.h"

namespace UserTypeParser {
namespace {

bool IsSymbol(const Token& token, char symbol)
{
    return token.kind == TokenKind::kSymbol && token.text.size() == 1 && token.text[0] == symbol;
}

bool IsIdentifier(const Token& token) { return token.kind == TokenKind::kIdentifier; }

int64_t Saturated(uint64_t magnitude, bool negative)
{
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    // The magnitude is capped before negation, so a huge negative literal becomes -INT64_MAX
    // rather than wrapping.
    if (magnitude > kMax)
        magnitude = kMax;
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

uint64_t Accumulate(uint64_t value, unsigned base, unsigned digit)
{
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    // Once value reaches kLimit / base it becomes kLimit and stays there, so the multiplication
    // never overflows 64 bits.
    return value >= kLimit / base ? kLimit : value * base + digit;
}

int64_t DecimalValue(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i)
        value = Accumulate(value, 10, static_cast<unsigned>(text[i] - '0'));
    return Saturated(value, negative);
}

int64_t HexadecimalValue(std::string_view text)
{
    uint64_t value = 0;
    // Starts at 2 to skip the "0x" prefix.
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        // The lexer admits only hexadecimal digits, so c <= '9' means a digit and c <= 'F' an
        // upper-case letter.
        const unsigned digit = c <= '9'   ? unsigned(c - '0')
                               : c <= 'F' ? unsigned(c - 'A' + 10)
                                          : unsigned(c - 'a' + 10);
        value = Accumulate(value, 16, digit);
    }
    return Saturated(value, false);
}

class Parser {
public:
    Parser(std::string_view text, IParseCallBack& callback) : lexer_(text), callback_(callback), size_(text.size()) {}

    int Run()
    {
        Token token = Next();
        // A text that is empty or holds only blanks and comments is accepted without any callback.
        if (token.kind == TokenKind::kEnd)
            return 1;
        if (!IsIdentifier(token))
            return Error(token, FormatText(" syntax error : '%s'", Text(token).c_str()));
        for (;;) {
            if (!Declaration(token))
                return 0;
            token = Next();
            if (token.kind == TokenKind::kEnd)
                return 1;
            // Declaration checks the identifier is "struct"; a token that is not an identifier
            // gets this message instead.
            if (!IsIdentifier(token))
                return Error(token, " syntax error : 'struct' or end of file expected");
        }
    }

private:
    // Comments and white space are skipped; an invalid comment is a token like any other.
    Token Next()
    {
        for (;;) {
            Token token = lexer_.Next();
            if (token.kind != TokenKind::kWhiteSpace && token.kind != TokenKind::kLineComment &&
                token.kind != TokenKind::kBlockComment)
                return token;
        }
    }

    static std::string Text(const Token& token) { return std::string(token.text); }

    int Error(const Token& token, const std::string& message)
    {
        callback_.OnError(token.end, message);
        return 0;
    }

    int EndOfFile()
    {
        // There is no token to point after, so the position is the text's length.
        callback_.OnError(size_, "Unexpected end of file");
        return 0;
    }

    // A token inside a declaration, where the end of the text is an error.
    bool Inside(Token& token)
    {
        token = Next();
        return token.kind != TokenKind::kEnd;
    }

    // From "struct" (the token given) to the closing "}".
    int Declaration(const Token& keyword)
    {
        if (keyword.text != "struct")
            return Error(keyword, " syntax error : 'struct' expected");
        Token name;
        if (!Inside(name))
            return EndOfFile();
        if (!IsIdentifier(name))
            return Error(name, FormatText(" syntax error : '%s'", Text(name).c_str()));
        Token token;
        if (!Inside(token))
            return EndOfFile();
        if (!IsSymbol(token, '{'))
            return Error(token, " syntax error : '{' expected");
        // BeginStruct is called only after the brace is seen; when it refuses, it has already
        // reported why.
        if (!callback_.BeginStruct(name.text, name.end))
            return 0;
        if (!Inside(token))
            return EndOfFile();
        // A structure needs at least one member: "struct A { }" fails here with the '}' in the
        // message.
        if (!IsIdentifier(token))
            return Error(token, FormatText(" syntax error : '%s'", Text(token).c_str()));
        for (;;) {
            if (!Member(token))
                return 0;
            if (!Inside(token))
                return EndOfFile();
            // The closing brace is only looked for after a complete member.
            if (IsSymbol(token, '}'))
                return callback_.EndStruct() != 0 ? 1 : 0;
            if (!IsIdentifier(token))
                return Error(token, "syntax error - expected name");
        }
    }

    // One member from its first word (the token given) to its ";".
    int Member(const Token& word)
    {
        const bool attribute = callback_.IsAttribute(word.text) != 0;
        // Attribute names pass even when they are not built-in types, so "DefaultAddress;" reaches
        // UnnamedField.
        if (!attribute && callback_.IsBuiltInType(word.text) == 0)
            return Error(word, FormatText("syntax error: unknown built-in type \"%s\"", Text(word).c_str()));
        Token token;
        if (!Inside(token))
            return EndOfFile();
        // The ';' has been consumed, so UnnamedField's result is the member's result.
        if (IsSymbol(token, ';'))
            return callback_.UnnamedField(word.text, word.end);
        if (IsIdentifier(token)) {
            if (attribute)
                return Error(token, FormatText("syntax error: '%s' is a LValue, not a type", Text(word).c_str()));
            if (!callback_.NamedField(word.text, token.text, token.end))
                return 0;
        } else if (IsSymbol(token, '=')) {
            // Both attribute names and built-in type words arrive here before '='; the callback
            // decides what they mean.
            if (!Attribute(word))
                return 0;
        } else {
            return Error(token, "syntax error: expected name, '=' or ';'");
        }
        if (!Inside(token))
            return EndOfFile();
        if (!IsSymbol(token, ';'))
            return Error(token, "syntax error: expected ';'");
        return 1;
    }

    // The value after "word =".
    int Attribute(const Token& word)
    {
        Token value;
        if (!Inside(value))
            return EndOfFile();
        switch (value.kind) {
        case TokenKind::kDecimal:
            // A decimal with a point, such as "1.5", is refused here; "-3" goes through and the
            // callback judges the range.
            if (value.text.find('.') != std::string_view::npos)
                return Error(value, "syntax error: expected an integer");
            return callback_.NumberAttribute(word.text, DecimalValue(value.text), value.end);
        case TokenKind::kHexadecimal:
            return callback_.NumberAttribute(word.text, HexadecimalValue(value.text), value.end);
        case TokenKind::kIdentifier:
            return callback_.NameAttribute(word.text, value.text, value.end);
        default:
            return Error(value, "syntax error : number or format identifier expected");
        }
    }

    Lexer lexer_;
    IParseCallBack& callback_;
    // Kept for EndOfFile's position, since the lexer's own position is private.
    size_t size_;
};

} // namespace

int Parse(std::string_view text, IParseCallBack& callback) { return Parser(text, callback).Run(); }

} // namespace UserTypeParser
