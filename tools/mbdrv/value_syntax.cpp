/*
 * Defines the text syntax of handles and both directions of it. FormatValue writes TYPE VALUE
 * forms, array and list braces, and trailing @quality and @timestamp attributes, indenting nested
 * values four spaces a level. Numbers use the shortest digits that read back equal. SyntaxReader
 * splits text into words, quoted strings, symbols and comments with one token of lookahead.
 * ReadValueAt parses values recursively and stores scalars through ParsePlainScalar, which checks
 * ranges. Every error carries the line of the offending token.
 */
#include "value_syntax.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mbdrv {
namespace {

// ReadValueAt refuses a value at depth 64, so at most 64 levels of nesting parse, including the
// outermost value.
constexpr int kMaxDepth = 64;

struct TypeInfo {
    uint8_t type;
    const char* keyword;
};

// Searched by both TypeKeyword and TypeFromKeyword. "null" and "list" are keywords handled
// directly, and "hval" is accepted only as the array type "hval[]".
constexpr TypeInfo kTypes[] = {
    {HV_I8, "i8"},   {HV_U8, "u8"},   {HV_I16, "i16"}, {HV_U16, "u16"},   {HV_I32, "i32"},   {HV_U32, "u32"},
    {HV_R32, "r32"}, {HV_R64, "r64"}, {HV_STR, "str"}, {HV_TIME, "time"}, {HV_HVAL, "hval"},
};

// '-', '+', '.' and ':' keep numbers and YYYY-MM-DDTHH:MM:SS.mmmZ times one word, and '[' ']' keep
// "u16[]" one word.
bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '$' || c == '-' || c == '+' || c == ':' || c == '[' || c == ']';
}

// The shortest text (from the given precision up to 17 digits) that reads back as the same
// number; floats are compared after conversion back to float.
std::string FormatDouble(double x, int minDigits, bool asFloat)
{
    char text[64];
    // 17 digits always round-trip a double. 0.1 with 15 digits reads back equal at once, and NaN
    // stops at the first try because it never compares equal.
    for (int digits = minDigits; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        double back = std::strtod(text, nullptr);
        bool same = asFloat ? static_cast<float>(back) == static_cast<float>(x) : back == x;
        if (same || std::isnan(x))
            break;
    }
    return text;
}

bool ParseTime(std::string_view text, HVTIME& out)
{
    unsigned year, month, day, hour, minute, second, millisecond;
    char tail;
    std::string s(text);
    // Exactly 7 conversions means the text matched through 'Z' with nothing after it; an 8th would
    // be trailing text.
    if (std::sscanf(s.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u.%3uZ%c", &year, &month, &day, &hour, &minute, &second,
                    &millisecond, &tail) != 7)
        return false;
    // %4u and %2u also accept fewer digits, so "1-2-3T4:5:6.7Z" passes sscanf; the fixed length of
    // 24 demands every digit.
    if (s.size() != 24)
        return false;
    HVCALENDAR c{};
    c.year = static_cast<uint16_t>(year);
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(hour);
    c.minute = static_cast<uint8_t>(minute);
    c.second = static_cast<uint8_t>(second);
    c.millisecond = static_cast<uint16_t>(millisecond);
    // Whether the calendar values form a time is left to hvXToTime.
    return hvXToTime(&c, &out) != 0;
}

// Whole numbers are decimal, or hexadecimal after "0x"; a leading zero does not make them
// octal, so that "010" is ten as a person means it.
int BaseOf(const std::string& s)
{
    // One sign is skipped before looking for "0x": "-0x10" is read in base 16, and "010" in base
    // 10.
    const size_t digits = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    return s.size() > digits + 1 && s[digits] == '0' && (s[digits + 1] == 'x' || s[digits + 1] == 'X') ? 16 : 10;
}

bool ParseSigned(std::string_view text, int64_t low, int64_t high, int64_t& out)
{
    std::string s(text);
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, BaseOf(s));
    // errno catches overflow, end catches text left over, and the bounds fit the type: for i8,
    // "200" fails.
    if (errno != 0 || end == s.c_str() || *end != '\0' || x < low || x > high)
        return false;
    out = x;
    return true;
}

bool ParseUnsigned(std::string_view text, uint64_t high, uint64_t& out)
{
    std::string s(text);
    // strtoull would accept "-1" and negate it into a huge value, so a leading '-' is refused.
    if (s.empty() || s[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, BaseOf(s));
    if (errno != 0 || end == s.c_str() || *end != '\0' || x > high)
        return false;
    out = x;
    return true;
}

bool ParseReal(std::string_view text, double& out)
{
    std::string s(text);
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    double x = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0')
        return false;
    // Only overflow to infinity is refused: "1e999" fails, while an explicit "inf" and an
    // underflow to a tiny value are accepted.
    if (errno == ERANGE && std::isinf(x))
        return false;
    out = x;
    return true;
}

// The text of element i of a value whose elements have the given type.
std::string FormatElement(HVALUE value, uint8_t type, uint16_t i, int indent)
{
    switch (type) {
    case HV_I8:
    case HV_I16:
    case HV_I32: {
        int32_t x = 0;
        hvGetElemI32(value, i, &x);
        return std::to_string(x);
    }
    case HV_U8:
    case HV_U16:
    case HV_U32: {
        uint32_t x = 0;
        hvGetElemU32(value, i, &x);
        return std::to_string(x);
    }
    case HV_R32: {
        float x = 0;
        hvGetElemR32(value, i, &x);
        return FormatDouble(x, 6, true);
    }
    case HV_R64: {
        double x = 0;
        hvGetElemR64(value, i, &x);
        return FormatDouble(x, 15, false);
    }
    case HV_STR: {
        const char* s = nullptr;
        hvGetElemStr(value, i, &s);
        return QuoteString(s != nullptr ? s : "");
    }
    case HV_TIME: {
        HVTIME t{};
        hvGetElemTime(value, i, &t);
        return FormatTime(t);
    }
    case HV_HVAL: {
        HVALUE element = hvGetElemValue(value, i);
        std::string text = FormatValue(element, indent);
        hvRelease(element);
        return text;
    }
    default:
        return "null";
    }
}

std::string Attributes(HVALUE value)
{
    std::string text;
    uint8_t quality = hvGetQuality(value);
    if (quality != HV_QUALITY_GOOD)
        text += " @quality " + std::to_string(quality);
    double timestamp = hvGetTimestamp(value);
    // signbit catches a -0.0 timestamp, which compares equal to 0.0, so it is written too.
    if (timestamp != 0.0 || std::signbit(timestamp))
        text += " @timestamp " + FormatDouble(timestamp, 15, false);
    return text;
}

std::string Indent(int indent) { return std::string(static_cast<size_t>(indent) * 4, ' '); }

// A string breaks into one quoted piece per line when it holds line feeds.
std::string FormatString(std::string_view text, int indent)
{
    // A string without line feeds, or with only one at its end, stays a single quoted piece.
    // Otherwise each piece ends with its own line feed on a new line one level deeper, and
    // ReadStringPieces joins the pieces back: at indent 0, "a\nb" becomes a line feed, four
    // spaces, "a\n", a line feed, four spaces, "b".
    if (text.find('\n') == std::string_view::npos || text.find('\n') + 1 == text.size())
        return QuoteString(text);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        out += "\n" + Indent(indent + 1) + QuoteString(text.substr(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

std::string FormatTime(const HVTIME& t)
{
    HVCALENDAR c{};
    // "?" is written when the time cannot be converted to a calendar.
    if (!hvTimeToX(&t, &c))
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second, c.millisecond);
    return text;
}

const char* TypeKeyword(uint8_t type)
{
    for (const TypeInfo& info : kTypes)
        if (info.type == type)
            return info.keyword;
    return nullptr;
}

int TypeFromKeyword(std::string_view keyword)
{
    for (const TypeInfo& info : kTypes)
        if (keyword == info.keyword)
            return info.type;
    return -1;
}

std::string QuoteString(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Printable ASCII stays as is and every other byte becomes \x with two upper-case hex
            // digits, which ReadQuoted decodes back.
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    }
    out += '"';
    return out;
}

std::string FormatValue(HVALUE value, int indent)
{
    uint8_t fullType = hvGetType(value);
    // Masking with 0x7F removes the HV_ARRAY flag, leaving the element type.
    uint8_t type = fullType & 0x7F;
    bool isArray = (fullType & HV_ARRAY) != 0;
    std::string text;
    if (type == HV_LIST) {
        text = "list {";
        uintptr_t pos = 0;
        bool first = true;
        for (HVALUE item = hvListFirst(value, &pos); item != 0; item = hvListNext(value, &pos)) {
            text += first ? "\n" : ",\n";
            text += Indent(indent + 1) + FormatValue(item, indent + 1);
            first = false;
        }
        text += first ? "}" : "\n" + Indent(indent) + "}";
    } else if (isArray) {
        const char* keyword = TypeKeyword(type);
        uint16_t count = hvGetCount(value);
        text = std::string(keyword != nullptr ? keyword : "null") + "[] {";
        // Values and strings put each element on its own line; numbers stay on one line: "u16[]
        // {1, 2}". An empty array is "u16[] {}".
        bool multiLine = type == HV_HVAL || type == HV_STR;
        for (uint16_t i = 0; i < count; ++i) {
            if (multiLine)
                text += (i == 0 ? "\n" : ",\n") + Indent(indent + 1);
            else if (i > 0)
                text += ", ";
            text += FormatElement(value, type, i, indent + 1);
        }
        if (multiLine && count > 0)
            text += "\n" + Indent(indent);
        text += "}";
    } else if (type == HV_NULL) {
        text = "null";
    } else if (type == HV_STR) {
        const char* s = nullptr;
        hvGetStr(value, &s);
        // A text of several lines starts on the next line, so "str" ends its line.
        const std::string formatted = FormatString(s != nullptr ? s : "", indent);
        text = "str" + std::string(formatted.front() == '\n' ? "" : " ") + formatted;
    } else {
        const char* keyword = TypeKeyword(type);
        // A type missing from kTypes is written with the keyword "null".
        text = std::string(keyword != nullptr ? keyword : "null") + " " + FormatElement(value, type, 0, indent);
    }
    // Attributes follow every form, and ReadAttributes reads them after every form.
    return text + Attributes(value);
}

// Each number is range-checked for its type before it is stored. A failure sets error to a message
// such as "'300' is not a valid u8", adding the time layout for time values. Types with no case
// here, such as lists, always fail.
bool ParsePlainScalar(std::string_view text, uint8_t type, HVALUE value, std::string& error)
{
    int64_t s = 0;
    uint64_t u = 0;
    double r = 0;
    bool ok = false;
    switch (type) {
    case HV_I8:
        ok = ParseSigned(text, INT8_MIN, INT8_MAX, s) && hvSetElemI8(value, 0, static_cast<int8_t>(s));
        break;
    case HV_U8:
        ok = ParseUnsigned(text, UINT8_MAX, u) && hvSetElemU8(value, 0, static_cast<uint8_t>(u));
        break;
    case HV_I16:
        ok = ParseSigned(text, INT16_MIN, INT16_MAX, s) && hvSetElemI16(value, 0, static_cast<int16_t>(s));
        break;
    case HV_U16:
        ok = ParseUnsigned(text, UINT16_MAX, u) && hvSetU16(value, static_cast<uint16_t>(u));
        break;
    case HV_I32:
        ok = ParseSigned(text, INT32_MIN, INT32_MAX, s) && hvSetI32(value, static_cast<int32_t>(s));
        break;
    case HV_U32:
        ok = ParseUnsigned(text, UINT32_MAX, u) && hvSetU32(value, static_cast<uint32_t>(u));
        break;
    case HV_R32:
        // A finite number beyond the float range would become infinite.
        ok = ParseReal(text, r) && (!std::isfinite(r) || std::fabs(r) <= FLT_MAX) &&
             hvSetElemR32(value, 0, static_cast<float>(r));
        break;
    case HV_R64:
        ok = ParseReal(text, r) && hvSetR64(value, r);
        break;
    case HV_STR:
        // The string is stored as a C string, so it ends at its first zero byte.
        ok = hvSetStr(value, std::string(text).c_str()) != 0;
        break;
    case HV_TIME: {
        HVTIME t{};
        ok = ParseTime(text, t) && hvSetElemTime(value, 0, t);
        break;
    }
    default:
        break;
    }
    if (!ok) {
        const char* keyword = TypeKeyword(type);
        error = "'" + std::string(text) + "' is not a valid " + (keyword != nullptr ? keyword : "value");
        if (type == HV_TIME)
            error += " (YYYY-MM-DDTHH:MM:SS.mmmZ)";
    }
    return ok;
}

// Counts every line feed into line_ so tokens carry their line; a comment runs to the line feed,
// which the next pass counts.
void SyntaxReader::SkipBlanks()
{
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '#') {
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
        } else {
            break;
        }
    }
}

bool SyntaxReader::ReadQuoted(std::string& out)
{
    ++pos_; // opening quote
    while (pos_ < text_.size()) {
        char c = text_[pos_++];
        if (c == '"')
            return true;
        if (c == '\n')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos_ >= text_.size())
            return false;
        char e = text_[pos_++];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            // Both hex digits must be present and valid: "\x1b" gives the byte 27, while "\x1" at
            // the end of the text fails.
            if (pos_ + 2 > text_.size())
                return false;
            int value = 0;
            for (int k = 0; k < 2; ++k) {
                char h = text_[pos_++];
                int digit = (h >= '0' && h <= '9')   ? h - '0'
                            : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                            : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                     : -1;
                if (digit < 0)
                    return false;
                value = value * 16 + digit;
            }
            out += static_cast<char>(value);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

SyntaxReader::Token SyntaxReader::Next()
{
    // A token already taken by Peek is returned first, without reading further.
    if (peeked_) {
        peeked_ = false;
        return peek_;
    }
    SkipBlanks();
    Token token;
    // The line is taken after blanks are skipped, so it is the line where the token starts.
    token.line = line_;
    if (pos_ >= text_.size())
        return token;
    char c = text_[pos_];
    if (c == '"') {
        token.kind = ReadQuoted(token.text) ? Kind::String : Kind::Bad;
    } else if (IsWordChar(c)) {
        token.kind = Kind::Word;
        while (pos_ < text_.size() && IsWordChar(text_[pos_]))
            token.text += text_[pos_++];
    } else if (c == '{' || c == '}' || c == ',' || c == '=' || c == '@') {
        token.kind = Kind::Symbol;
        token.text = c;
        ++pos_;
    } else {
        // A bad character is consumed so that the error can quote it and reading moves on.
        token.kind = Kind::Bad;
        token.text = c;
        ++pos_;
    }
    return token;
}

// One token of lookahead; the next call to Next returns the same token.
const SyntaxReader::Token& SyntaxReader::Peek()
{
    if (!peeked_) {
        peek_ = Next();
        peeked_ = true;
    }
    return peek_;
}

bool SyntaxReader::AtEnd() { return Peek().kind == Kind::End; }

bool SyntaxReader::PeekSymbol(char symbol)
{
    const Token& t = Peek();
    return t.kind == Kind::Symbol && t.text[0] == symbol;
}

// Always returns false, so callers can report and fail in one statement.
bool SyntaxReader::Fail(std::string& error, unsigned line, const std::string& message)
{
    error = "line " + std::to_string(line) + ": " + message;
    return false;
}

bool SyntaxReader::Expect(char symbol, std::string& error)
{
    Token t = Next();
    if (t.kind == Kind::Symbol && t.text[0] == symbol)
        return true;
    return Fail(error, t.line, std::string("'") + symbol + "' expected");
}

// With allowQuoted a quoted string may serve as a name, which parameter names need; line, when
// given, receives the name's line.
bool SyntaxReader::ReadName(std::string& name, bool allowQuoted, std::string& error, unsigned* line)
{
    Token t = Next();
    if (t.kind == Kind::Word || (allowQuoted && t.kind == Kind::String)) {
        name = t.text;
        if (line != nullptr)
            *line = t.line;
        return true;
    }
    if (t.kind == Kind::End)
        return Fail(error, t.line, "name expected at the end of the file");
    return Fail(error, t.line, "name expected, found '" + t.text + "'");
}

bool SyntaxReader::ReadStringPieces(std::string& out, std::string& error)
{
    Token t = Next();
    if (t.kind != Kind::String)
        return Fail(error, t.line,
                    t.kind == Kind::Bad ? "bad string (unknown escape or missing closing quote)"
                                        : "quoted string expected");
    out = t.text;
    // Adjacent quoted pieces are joined even across lines and comments, since Peek skips both.
    while (Peek().kind == Kind::String)
        out += Next().text;
    return true;
}

bool SyntaxReader::ReadScalarInto(HVALUE value, uint8_t type, std::string& error)
{
    // The line is taken before reading, so an error names the line of the first piece.
    unsigned line = Peek().line;
    if (type == HV_STR) {
        std::string text;
        if (!ReadStringPieces(text, error))
            return false;
        if (!hvSetStr(value, text.c_str()))
            return Fail(error, line, "cannot store the string");
        return true;
    }
    Token t = Next();
    // Other scalars must be one Word token, such as "-12" or "0x1F"; a quoted number is refused.
    if (t.kind != Kind::Word)
        return Fail(error, t.line, "value expected");
    std::string message;
    if (!ParsePlainScalar(t.text, type, value, message))
        return Fail(error, t.line, message);
    return true;
}

bool SyntaxReader::ReadAttributes(HVALUE value, std::string& error)
{
    // Any number of "@quality N" and "@timestamp X" pairs may follow a value. Both tokens are read
    // before their kinds are checked.
    while (PeekSymbol('@')) {
        Next();
        Token name = Next();
        Token number = Next();
        if (name.kind != Kind::Word || number.kind != Kind::Word)
            return Fail(error, name.line, "attribute expected after '@'");
        if (name.text == "quality") {
            uint64_t q = 0;
            if (!ParseUnsigned(number.text, 255, q))
                return Fail(error, number.line, "quality must be 0 to 255");
            hvSetQuality(value, static_cast<uint8_t>(q));
        } else if (name.text == "timestamp") {
            double ts = 0;
            if (!ParseReal(number.text, ts))
                return Fail(error, number.line, "timestamp must be a number of seconds");
            hvSetTimestamp(value, ts);
        } else {
            return Fail(error, name.line, "unknown attribute '@" + name.text + "'");
        }
    }
    return true;
}

HVALUE SyntaxReader::ReadValue(std::string& error) { return ReadValueAt(0, error); }

HVALUE SyntaxReader::ReadValueAt(int depth, std::string& error)
{
    Token keyword = Next();
    if (keyword.kind == Kind::End) {
        Fail(error, keyword.line, "value expected at the end of the file");
        return 0;
    }
    if (keyword.kind != Kind::Word) {
        Fail(error, keyword.line, "type expected, found '" + keyword.text + "'");
        return 0;
    }
    // Depth is checked after the keyword is read, so the error names the keyword's line.
    if (depth >= kMaxDepth) {
        Fail(error, keyword.line, "values nested too deeply");
        return 0;
    }
    HVALUE value = hvCreate();
    if (value == 0) {
        Fail(error, keyword.line, "out of memory");
        return 0;
    }
    bool ok = true;
    const std::string& word = keyword.text;
    // A "[]" suffix marks an array; a bare "[]" is too short to count.
    bool isArray = word.size() > 2 && word.compare(word.size() - 2, 2, "[]") == 0;
    // "null" reads nothing more and leaves the value as hvCreate made it.
    if (word == "null") {
    } else if (word == "list" || isArray) {
        // Lists and "hval[]" hold complete values with their own keywords. Other arrays hold bare
        // scalars such as "u16[] {1, 2}", whose elements take no attributes.
        int elementType = word == "list" ? HV_LIST : TypeFromKeyword(std::string_view(word).substr(0, word.size() - 2));
        if (elementType < 0) {
            ok = Fail(error, keyword.line, "unknown array type '" + word + "'");
        } else {
            ok = Expect('{', error);
            // Elements are read into a list first, since the count is known only at the end.
            HVALUE items = ok ? hvCreate() : 0;
            ok = ok && items != 0 && hvMakeArray(items, HV_LIST, 0);
            bool first = true;
            // A comma is required between elements, and a trailing comma fails because the reader
            // then expects an element.
            while (ok && !PeekSymbol('}')) {
                if (!first && !Expect(',', error)) {
                    ok = false;
                    break;
                }
                first = false;
                // An array count is a uint16_t, so the 65536th element is refused.
                if (hvListCount(items) == UINT16_MAX) {
                    ok = Fail(error, Peek().line, "too many elements (at most 65535)");
                    break;
                }
                HVALUE item = 0;
                if (elementType == HV_LIST || elementType == HV_HVAL) {
                    item = ReadValueAt(depth + 1, error);
                    ok = item != 0;
                } else {
                    item = hvCreate();
                    ok = item != 0 && ReadScalarInto(item, static_cast<uint8_t>(elementType), error);
                }
                if (ok)
                    ok = hvListAppend(items, item) != 0;
                if (item != 0)
                    hvRelease(item);
            }
            if (ok)
                ok = Expect('}', error);
            // A list keeps the collected items as they are; an array is built with the exact count
            // and filled from them in order.
            if (ok && elementType == HV_LIST) {
                hvCopy(value, items);
            } else if (ok) {
                uint16_t count = hvListCount(items);
                ok = hvMakeArray(value, static_cast<uint8_t>(elementType), count);
                uintptr_t pos = 0;
                uint16_t i = 0;
                for (HVALUE item = hvListFirst(items, &pos); ok && item != 0; item = hvListNext(items, &pos), ++i)
                    ok = hvSetElemValue(value, i, item) != 0;
                // This message is used only when no earlier step set one.
                if (!ok && error.empty())
                    Fail(error, keyword.line, "cannot build the array");
            }
            if (items != 0)
                hvRelease(items);
        }
    } else {
        int type = TypeFromKeyword(word);
        // "hval" alone is refused; values of values exist only as "hval[]".
        if (type < 0 || type == HV_HVAL)
            ok = Fail(error, keyword.line, "unknown type '" + word + "'");
        else
            ok = ReadScalarInto(value, static_cast<uint8_t>(type), error);
    }
    if (ok)
        ok = ReadAttributes(value, error);
    // On any failure the partly built value is released and 0 returned with error set.
    if (!ok) {
        hvRelease(value);
        return 0;
    }
    return value;
}

} // namespace mbdrv
