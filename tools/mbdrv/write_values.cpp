/*
 * Builds the rule by which each text of a write becomes a value, then applies it. FindOperation
 * splits the settings' operations text into tokens and keeps the last entry for an operation
 * number, turning old numeric type codes into built-in names. RuleForOperation looks that name up
 * in kBuiltIns to choose the element type and any range or length limit; RuleForLibraryTag and
 * RuleForType start from an element type instead. ParseWriteValue converts a text by the rule and,
 * on failure, builds its message from the rule's target, typeName and Expectation.
 */
#include "write_values.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "settings_file.h"
#include "text_case.h"
#include "value_syntax.h"

namespace mbdrv {
namespace {

// Kind decides which limits RuleForOperation adds: Flag bounds to 0..1, Bcd bounds by digit count,
// Text limits length by the size, and Untyped leaves the rule untyped so the driver converts.
enum class Kind { Integer, Flag, Bcd, Real, Text, Time, Untyped };

struct BuiltInType {
    const char* name;
    int code; // the numeric code of the old operations format
    Kind kind;
    uint8_t type;
};

// The driver's built-in data types and the element type in which mbdrv hands their values over.
// Event tables and structures are left to the driver.
const BuiltInType kBuiltIns[] = {
    {"bit", 0, Kind::Flag, HV_U8},        {"char", 1, Kind::Integer, HV_I8},
    {"byte", 2, Kind::Integer, HV_U8},    {"int8", 3, Kind::Integer, HV_I8},
    {"int16", 4, Kind::Integer, HV_I16},  {"int32", 5, Kind::Integer, HV_I32},
    {"word", 6, Kind::Integer, HV_U16},   {"dword", 7, Kind::Integer, HV_U32},
    {"float", 8, Kind::Real, HV_R32},     {"float_GE", 9, Kind::Real, HV_R32},
    {"double", 10, Kind::Real, HV_R64},   {"string", 11, Kind::Text, HV_STR},
    {"BCD", 12, Kind::Bcd, HV_I32},       {"GE_events", 13, Kind::Untyped, HV_R64},
    {"Multibit", 14, Kind::Flag, HV_U8},  {"GenTime", 15, Kind::Time, HV_TIME},
    {"Sp_time", 16, Kind::Time, HV_TIME}, {"SP_events", 17, Kind::Untyped, HV_R64},
    {"UTC64d", 18, Kind::Time, HV_TIME},  {"UTC32", 20, Kind::Time, HV_TIME},
};

// Names match without regard to case, so "DWORD" finds dword; an empty or unknown name gives null,
// which RuleForOperation treats like a structure.
const BuiltInType* FindBuiltIn(const std::string& name)
{
    for (const BuiltInType& t : kBuiltIns)
        if (EqualNoCase(t.name, name))
            return &t;
    return nullptr;
}

// The operations text splits into tokens at any white space.
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> tokens;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v')
            ++p;
        if (p != start)
            tokens.emplace_back(start, p);
    }
    return tokens;
}

// No sign is accepted, so "-1" and "+3" are not numbers here.
bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// U32 and every type not listed get the default range 0..UINT32_MAX.
void IntegerRange(uint8_t type, int64_t& low, int64_t& high)
{
    switch (type) {
    case HV_I8:
        low = INT8_MIN, high = INT8_MAX;
        break;
    case HV_U8:
        low = 0, high = UINT8_MAX;
        break;
    case HV_I16:
        low = INT16_MIN, high = INT16_MAX;
        break;
    case HV_U16:
        low = 0, high = UINT16_MAX;
        break;
    case HV_I32:
        low = INT32_MIN, high = INT32_MAX;
        break;
    default:
        low = 0, high = UINT32_MAX;
        break;
    }
}

std::string Expectation(const WriteRule& rule)
{
    // A bounded 0..1 rule, as the Flag kinds get, is described as "0 or 1" whatever its element
    // type.
    if (rule.bounded && rule.low == 0 && rule.high == 1)
        return "0 or 1";
    switch (rule.type) {
    case HV_I8:
    case HV_U8:
    case HV_I16:
    case HV_U16:
    case HV_I32:
    case HV_U32: {
        int64_t low = rule.low, high = rule.high;
        // Unbounded integer rules report the type's own range, for example u16 gives "a whole
        // number from 0 to 65535".
        if (!rule.bounded)
            IntegerRange(rule.type, low, high);
        return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    }
    case HV_R32:
        return "a number within the range of a 32-bit float";
    case HV_TIME:
        return "a time such as 2024-02-29T12:30:00.250Z";
    case HV_STR:
        return "a text";
    default:
        return "a number";
    }
}

WriteRule Typed(uint8_t type, const std::string& typeName, const std::string& target)
{
    WriteRule rule;
    rule.typed = true;
    rule.type = type;
    rule.typeName = typeName;
    rule.target = target;
    return rule;
}

} // namespace

bool FindOperation(HVALUE settings, uint16_t operation, OperationInfo& out)
{
    const uint16_t index = FindParameter(settings, "ModiconModbus.ConfigFile");
    if (index == 0)
        return false;
    HVALUE text = hvGetElemValue(settings, index);
    const char* s = nullptr;
    std::vector<std::string> tokens;
    // When hvGetStr fails or gives null, tokens stay empty and the result is false.
    if (hvGetStr(text, &s) && s != nullptr)
        tokens = Tokens(s);
    hvRelease(text);
    // Entries run "Function: N Read: ... Type: T Size: S ..."; a later entry of the same number
    // replaces an earlier one, as in the driver.
    bool found = false, current = false;
    // Each key is read with the token after it as its value, so a key in the last token is never
    // looked at.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& key = tokens[i];
        const std::string& next = tokens[i + 1];
        if (key == "[End]")
            break;
        if (key == "Function:") {
            // A "Function:" of another number clears current, so the Type: and Size: keys after it
            // are ignored. At most five digits keep strtol in range; "0003" matches operation 3.
            current = AllDigits(next) && next.size() <= 5 && std::strtol(next.c_str(), nullptr, 10) == operation;
            if (current) {
                out = OperationInfo{};
                found = true;
            }
        } else if (current && key == "Type:") {
            out.type = next;
            if (AllDigits(next)) {
                // The old format gives the type by its code.
                out.type.clear();
                // Codes of more than three digits become -1, which no entry has; a code missing
                // from the table, such as 19, leaves type empty and RuleForOperation then gives
                // the untyped rule.
                const long code = next.size() <= 3 ? std::strtol(next.c_str(), nullptr, 10) : -1;
                for (const BuiltInType& t : kBuiltIns)
                    if (t.code == code)
                        out.type = t.name;
            }
        } else if (current && key == "Size:" && AllDigits(next) && next.size() <= 9) {
            out.size = std::strtol(next.c_str(), nullptr, 10);
        }
    }
    return found;
}

WriteRule RuleForOperation(uint16_t operation, const OperationInfo& info)
{
    const std::string target = "operation " + std::to_string(operation);
    const BuiltInType* builtIn = FindBuiltIn(info.type);
    if (builtIn == nullptr || builtIn->kind == Kind::Untyped)
        return WriteRule{}; // a structure (or a type only the driver knows)
    WriteRule rule = Typed(builtIn->type, info.type, target);
    switch (builtIn->kind) {
    case Kind::Flag:
        rule.bounded = true;
        rule.low = 0, rule.high = 1;
        break;
    case Kind::Bcd:
        // Four decimal digits fit a 2-byte field, eight a 4-byte one.
        rule.bounded = true;
        rule.low = 0;
        // Example: a BCD operation of size 2 gets i16 and 0..9999, so "12345" is refused; any
        // other size, including 0 when Size: is absent, gives i32 and 0..99999999.
        rule.high = info.size == 2 ? 9999 : 99999999;
        rule.type = info.size == 2 ? HV_I16 : HV_I32;
        break;
    case Kind::Text:
        rule.maxLength = info.size > 0 ? static_cast<size_t>(info.size) : 0;
        break;
    default:
        break;
    }
    return rule;
}

WriteRule RuleForLibraryTag(const std::string& name, uint8_t type)
{
    // Only scalar element types get a typed rule; anything else is left to the driver to convert.
    switch (type) {
    case HV_I8:
    case HV_U8:
    case HV_I16:
    case HV_U16:
    case HV_I32:
    case HV_U32:
    case HV_R32:
    case HV_R64:
    case HV_STR:
    case HV_TIME: {
        const char* keyword = TypeKeyword(type);
        return Typed(type, keyword != nullptr ? keyword : "value", name);
    }
    default:
        return WriteRule{}; // arrays of values, such as the configuration tag's pairs
    }
}

WriteRule RuleForType(uint8_t type)
{
    const char* keyword = TypeKeyword(type);
    return Typed(type, keyword != nullptr ? keyword : "value", "");
}

bool ParseWriteValue(std::string_view text, const WriteRule& rule, HVALUE value, std::string& error)
{
    // A text that strtod reads to its very end becomes r64; anything else, including the empty
    // text or "12 " with a trailing space, becomes str.
    if (!rule.typed) {
        char* end = nullptr;
        const std::string copy(text);
        std::strtod(copy.c_str(), &end);
        const uint8_t type = !copy.empty() && *end == '\0' ? HV_R64 : HV_STR;
        return ParsePlainScalar(text, type, value, error);
    }
    std::string message;
    bool fits;
    // The text is first read as i32 into a scratch handle to compare it with low..high, and only
    // then parsed into value with the rule's own type; the scratch handle is released either way.
    if (rule.bounded) {
        HVALUE number = hvCreate();
        int32_t x = 0;
        fits = number != 0 && ParsePlainScalar(text, HV_I32, number, message) && hvGetI32(number, &x) &&
               x >= rule.low && x <= rule.high && ParsePlainScalar(text, rule.type, value, message);
        if (number != 0)
            hvRelease(number);
    } else {
        // The length limit counts the characters of the text as given.
        fits =
            ParsePlainScalar(text, rule.type, value, message) && (rule.maxLength == 0 || text.size() <= rule.maxLength);
    }
    if (fits)
        return true;
    // Without a target, as with RuleForType, the parser's own message is passed on; otherwise, for
    // example, "'300' does not fit operation 4 (byte: a whole number from 0 to 255)".
    if (rule.target.empty()) {
        error = message;
    } else {
        error =
            "'" + std::string(text) + "' does not fit " + rule.target + " (" + rule.typeName + ": " + Expectation(rule);
        if (rule.maxLength > 0)
            error += " of at most " + std::to_string(rule.maxLength) + " characters";
        error += ")";
    }
    return false;
}

} // namespace mbdrv
