/*
 * Splits the text into tokens one at a time. Next looks at the character at position_ and picks
 * the kind of token it starts, then a loop or LineComment, BlockComment or Number advances
 * position_ past it. Tokens are views into the text, so the text must outlive them. White space
 * and comments come back as tokens for the caller to drop.
 */
#include "types/user_type_lexer.h"

namespace UserTypeParser {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool StartsIdentifier(char c) { return IsLetter(c) || c == '_' || c == '$'; }
bool ContinuesIdentifier(char c) { return StartsIdentifier(c) || IsDigit(c); }
// The cast makes bytes of 0x80 and above non-control, so they become one-character symbols.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

} // namespace

Token Lexer::Next()
{
    const size_t begin = position_;
    TokenKind kind = TokenKind::kEnd;
    if (!More()) {
        // Once the text is used up, every further call returns an empty kEnd token at the same
        // offset.
        return Token{kind, text_.substr(begin, 0), begin};
    }
    const char c = text_[position_];
    if (IsBlank(c)) {
        while (More() && IsBlank(text_[position_]))
            ++position_;
        kind = TokenKind::kWhiteSpace;
    } else if (c == '/' && At(position_ + 1) == '/') {
        kind = LineComment();
    } else if (c == '/' && At(position_ + 1) == '*') {
        kind = BlockComment();
    } else if (StartsIdentifier(c)) {
        while (More() && ContinuesIdentifier(text_[position_]))
            ++position_;
        kind = TokenKind::kIdentifier;
    } else if (IsDigit(c) || ((c == '+' || c == '-') && (IsDigit(At(position_ + 1)) || At(position_ + 1) == '.')) ||
               (c == '.' && IsDigit(At(position_ + 1)))) {
        // A sign starts a number only when a digit or point follows it: "-5" and "+.5" are
        // numbers, while "- 5" is a symbol and then a number.
        kind = Number();
    } else {
        ++position_;
        // Any other character is a one-character token; a control character outside a comment,
        // such as a form feed, is invalid.
        kind = IsControl(c) ? TokenKind::kInvalid : TokenKind::kSymbol;
    }
    return Token{kind, text_.substr(begin, position_ - begin), position_};
}

TokenKind Lexer::LineComment()
{
    position_ += 2;
    while (More()) {
        const char c = text_[position_++];
        if (c == '\n')
            return TokenKind::kLineComment;
        if (c == '\r') {
            // A lone carriage return makes the comment invalid, with position_ already past it.
            if (At(position_) != '\n')
                return TokenKind::kInvalid;
            ++position_;
            return TokenKind::kLineComment;
        }
        if (IsControl(c))
            return TokenKind::kInvalid;
    }
    // A comment that runs to the end of the text is accepted without a line feed.
    return TokenKind::kLineComment;
}

TokenKind Lexer::BlockComment()
{
    position_ += 2;
    // After an asterisk a slash closes the comment; a second asterisk goes back to the body,
    // so "**/" does not close it.
    bool afterAsterisk = false;
    while (More()) {
        const char c = text_[position_++];
        // Tab, carriage return and line feed may stand inside; any other control character makes
        // the comment invalid.
        if (IsControl(c) && !IsBlank(c))
            return TokenKind::kInvalid;
        if (afterAsterisk) {
            if (c == '/')
                return TokenKind::kBlockComment;
            afterAsterisk = false;
        } else if (c == '*') {
            afterAsterisk = true;
        }
    }
    return TokenKind::kInvalid; // not closed
}

TokenKind Lexer::Number()
{
    const bool hasSign = text_[position_] == '+' || text_[position_] == '-';
    if (hasSign)
        ++position_;
    // Hexadecimal only without a sign: "-0x10" lexes as the decimal "-0" followed by the
    // identifier "x10".
    if (!hasSign && text_[position_] == '0' && (At(position_ + 1) == 'x' || At(position_ + 1) == 'X')) {
        position_ += 2;
        if (!IsHexDigit(At(position_)))
            return TokenKind::kInvalid;
        while (More() && IsHexDigit(text_[position_]))
            ++position_;
        return TokenKind::kHexadecimal;
    }
    while (More() && IsDigit(text_[position_]))
        ++position_;
    if (At(position_) != '.')
        return TokenKind::kDecimal;
    ++position_;
    // A point must be followed by a digit: "5." is invalid, while "5.0" and ".5" are decimals.
    if (!IsDigit(At(position_)))
        return TokenKind::kInvalid;
    while (More() && IsDigit(text_[position_]))
        ++position_;
    return TokenKind::kDecimal;
}

} // namespace UserTypeParser
