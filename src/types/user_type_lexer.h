// The tokens of the user-types language, read by a state machine: a token is the longest
// run of characters the machine accepts from where the previous one stopped, and its kind
// is the state it stopped in (invalid when that state does not end a token).
#pragma once

#include <cstddef>
#include <string_view>

namespace UserTypeParser {

enum class TokenKind {
    kEnd,          // no character left
    kWhiteSpace,   // space, tab, carriage return, line feed
    kLineComment,  // "//" up to a line feed, carriage return plus line feed, or the end
    kBlockComment, // "/*" ... "*/"
    kIdentifier,   // letter, "_" or "$", then letters, digits, "_" or "$"
    kDecimal,      // optional sign, digits with an optional fraction, or a fraction alone
    kHexadecimal,  // "0x" or "0X" and at least one hexadecimal digit
    kSymbol,       // one other character from "!" upward
    kInvalid,
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;
    size_t end = 0; // offset just after the token
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token Next();

private:
    char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool More() const { return position_ < text_.size(); }
    TokenKind LineComment();
    TokenKind BlockComment();
    TokenKind Number();

    std::string_view text_;
    size_t position_ = 0;
};

} // namespace UserTypeParser
