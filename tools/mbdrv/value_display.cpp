/*
 * Renders handles as readable text or as JSON. Render picks the form: lists and arrays become
 * bracketed sequences, and scalars go straight to Element. Element formats one element by its
 * type, recursing through HumanValue or JsonValue for nested values and list items. JSON writes
 * null for non-finite numbers and unreadable elements, where readable text writes "?".
 */
#include "value_display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "value_syntax.h"

namespace mbdrv {
namespace {

// NaN is handled first so that a NaN with its sign bit set still shows as "nan"; %.15g gives 15
// significant digits.
std::string Number(double x)
{
    if (std::isnan(x))
        return "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

// A single-precision number with the fewest digits that read back as the same float, so that
// 49.98 read from two registers shows as 49.98 and not as its double widening.
std::string FloatNumber(float x)
{
    if (std::isnan(x))
        return "nan";
    char text[64];
    // 9 digits are always enough for a float to read back the same. For 49.98f, "%.6g" gives
    // "49.98", strtof reads it back equal, and the loop stops at 6.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
        if (std::strtof(text, nullptr) == x)
            break;
    }
    return text;
}

// Only quote and backslash are escaped; other bytes pass through as they are, and a missing string
// shows as "".
std::string Quoted(const char* s)
{
    std::string out = "\"";
    for (const char* p = s; p != nullptr && *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

std::string Element(HVALUE value, uint8_t type, uint16_t i, bool json)
{
    switch (type) {
    case HV_STR: {
        const char* s = nullptr;
        hvGetElemStr(value, i, &s);
        return json ? JsonString(s != nullptr ? s : "") : Quoted(s);
    }
    case HV_TIME: {
        HVTIME t{};
        hvGetElemTime(value, i, &t);
        return json ? JsonString(FormatTime(t)) : FormatTime(t);
    }
    case HV_HVAL: {
        HVALUE element = hvGetElemValue(value, i);
        std::string text = json ? JsonValue(element) : HumanValue(element);
        hvRelease(element);
        return text;
    }
    case HV_NULL:
        return "null";
    case HV_R32: {
        double x = 0;
        if (!hvGetElemR64(value, i, &x))
            return json ? "null" : "?";
        // The element is read as a double and narrowed to float for FloatNumber; JSON has no form
        // for infinity or NaN, so those become null.
        return json && !std::isfinite(x) ? "null" : FloatNumber(static_cast<float>(x));
    }
    default: {
        double x = 0;
        if (!hvGetElemR64(value, i, &x))
            return json ? "null" : "?";
        return json && !std::isfinite(x) ? "null" : Number(x);
    }
    }
}

std::string Render(HVALUE value, bool json)
{
    const uint8_t type = hvGetType(value);
    if (type == HV_LIST) {
        std::string text = "[";
        uintptr_t pos = 0;
        bool first = true;
        for (HVALUE item = hvListFirst(value, &pos); item != 0; item = hvListNext(value, &pos)) {
            text += first ? "" : ", ";
            text += json ? JsonValue(item) : HumanValue(item);
            first = false;
        }
        return text + "]";
    }
    if ((type & HV_ARRAY) == 0)
        return Element(value, type, 0, json);
    const uint16_t count = hvGetCount(value);
    // In readable text a one-element array shows like a scalar; JSON keeps the brackets so scripts
    // always see the same shape.
    if (count == 1 && !json)
        return Element(value, type & 0x7F, 0, json);
    std::string text = "[";
    for (uint16_t i = 0; i < count; ++i)
        text += (i > 0 ? ", " : "") + Element(value, type & 0x7F, i, json);
    return text + "]";
}

} // namespace

std::string HumanValue(HVALUE value) { return Render(value, false); }

std::string JsonValue(HVALUE value) { return Render(value, true); }

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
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
            if (c < 0x20) {
                char e[8];
                std::snprintf(e, sizeof e, "\\u%04x", c);
                out += e;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string TimestampText(double seconds)
{
    // 0, negative, non-finite and values beyond the uint32_t range of HVTIME seconds all show as
    // "-".
    if (seconds == 0 || !std::isfinite(seconds) || seconds < 0 || seconds >= 4294967296.0)
        return "-";
    // The fraction is cut to whole milliseconds: 12.3456 becomes {12, 345}.
    HVTIME t{static_cast<uint32_t>(seconds), static_cast<uint32_t>((seconds - std::floor(seconds)) * 1000)};
    return FormatTime(t);
}

} // namespace mbdrv
