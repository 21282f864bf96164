/*
 * Reads element i of a host value through the value library's typed getters, with every numeric
 * and time overload going through one template that checks the index first and changes the output
 * only when the getter succeeds. ElementIsTime decides by the host type, clearing the array bit
 * and, for a value whose elements are themselves values, looking at that element's own type.
 * ElementText copies an element's string for use in messages, cut short so that a long text stays
 * readable.
 */
#include "types/element_access.h"

#include "config/value_ref.h"

namespace DriverDataTypes {
namespace {

// An index above 0xFFFF is refused before it is narrowed to uint16_t; otherwise 65536 would wrap
// to element 0. The getter writes into a local, so `out` keeps its old value when the read fails.
template <class T> bool Read(int (*get)(HVALUE, uint16_t, T*), HVALUE value, uint32_t i, T& out)
{
    T x{};
    if (!ValidIndex(i) || !get(value, uint16_t(i), &x))
        return false;
    out = x;
    return true;
}

} // namespace

bool ElementAs(HVALUE value, uint32_t i, int8_t& out) { return Read(hvGetElemI8, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, uint8_t& out) { return Read(hvGetElemU8, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, int16_t& out) { return Read(hvGetElemI16, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, uint16_t& out) { return Read(hvGetElemU16, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, int32_t& out) { return Read(hvGetElemI32, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, uint32_t& out) { return Read(hvGetElemU32, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, float& out) { return Read(hvGetElemR32, value, i, out); }
bool ElementAs(HVALUE value, uint32_t i, double& out) { return Read(hvGetElemR64, value, i, out); }

bool ElementTime(HVALUE value, uint32_t i, HVTIME& out) { return Read(hvGetElemTime, value, i, out); }

bool ElementIsTime(HVALUE value, uint32_t i)
{
    if (!ValidIndex(i))
        return false;
    // Clearing the array bit makes an array of TIME and a single TIME compare the same.
    const uint8_t type = hvGetType(value) & uint8_t(~HV_ARRAY);
    if (type == HV_HVAL) {
        // Each element here is a value of its own, so its own type decides; an empty handle gives
        // false.
        ValueRef element(hvGetElemValue(value, uint16_t(i)));
        return element && (hvGetType(element.Get()) & uint8_t(~HV_ARRAY)) == HV_TIME;
    }
    return type == HV_TIME;
}

bool ElementText(HVALUE value, uint32_t i, std::string& out)
{
    constexpr size_t kLongest = 40;
    const char* text = nullptr;
    if (!ValidIndex(i) || !hvGetElemStr(value, uint16_t(i), &text) || text == nullptr)
        return false;
    size_t length = 0;
    // The scan stops at 41 characters, so a long text is never walked to its end. A text of 100
    // characters stops with length 41, which is more than 40, so 40 characters are kept and "..."
    // is added, 43 in all.
    while (length <= kLongest && text[length] != '\0')
        ++length;
    // The string may throw when it allocates; the text then counts as missing, and the caller
    // falls back to its message without a value.
    try {
        out.assign(text, length > kLongest ? kLongest : length);
        if (length > kLongest)
            out += "...";
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace DriverDataTypes
