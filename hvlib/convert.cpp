// The conversion table of convert.h.
#include "convert.h"

#include "calendar.h"
#include "number_text.h"

#include <cfloat>
#include <cmath>

namespace hv {
namespace {

bool IsSignedType(uint8_t type) { return type == HV_I8 || type == HV_I16 || type == HV_I32; }
bool IsUnsignedType(uint8_t type) { return type == HV_U8 || type == HV_U16 || type == HV_U32; }

// std::round sends halves away from zero: 2.5 gives 3 and -2.5 gives -3.
bool RealToInteger(double x, int64_t lowest, int64_t highest, int64_t& out)
{
    const double rounded = std::round(x);
    // Compared as doubles before any cast; NaN fails both comparisons. The bounds are 32-bit
    // numbers, exact in a double.
    if (!(rounded >= static_cast<double>(lowest) && rounded <= static_cast<double>(highest)))
        return false;
    // The value is known to be in range here, so the conversion to int64_t is defined.
    out = static_cast<int64_t>(rounded);
    return true;
}

// A string element with no text fails like text that is not a number.
bool Parse(const ScalarRef& x, DecimalNumber& number) { return x.text != nullptr && ParseDecimal(*x.text, number); }

} // namespace

// For typed arrays and scalars, index must already be within the payload, since it is used
// unchecked.
ScalarRef ElementOf(const Payload& payload, uint32_t index)
{
    ScalarRef ref;
    if (payload.type == kValueArray) {
        // Static, so the pointer stays valid after return when an in-place string slot has no text
        // vector entry.
        static const std::string kNoText;
        ref.type = payload.InPlaceKind(index);
        if (ref.type == HV_STR)
            ref.text = index < payload.strings.size() ? &payload.strings[index] : &kNoText;
        else if (IsCellType(ref.type) && index < payload.cells.size())
            ref.cell = payload.cells[index];
        return ref;
    }
    ref.type = payload.ElementType();
    if (ref.type == HV_STR)
        ref.text = &payload.strings[index];
    else if (IsCellType(ref.type))
        ref.cell = payload.cells[index];
    return ref;
}

bool ToInteger(const ScalarRef& x, int64_t lowest, int64_t highest, int64_t& out)
{
    int64_t value;
    if (IsSignedType(x.type)) {
        value = x.cell.i;
    } else if (IsUnsignedType(x.type)) {
        // An unsigned cell above INT64_MAX would turn negative as int64_t, so it fails instead.
        if (x.cell.u > static_cast<uint64_t>(INT64_MAX))
            return false;
        value = static_cast<int64_t>(x.cell.u);
    } else if (x.type == HV_R32) {
        return RealToInteger(static_cast<double>(x.cell.f), lowest, highest, out);
    } else if (x.type == HV_R64) {
        return RealToInteger(x.cell.d, lowest, highest, out);
    } else if (x.type == HV_TIME) {
        // Only whole seconds count: {7, 900} gives 7, not 8.
        value = x.cell.t.seconds;
    } else if (x.type == HV_STR) {
        DecimalNumber number;
        if (!Parse(x, number))
            return false;
        // A decimal text with a fraction rounds like a real, so "2.5" gives 3.
        if (!number.isInteger)
            return RealToInteger(number.real, lowest, highest, out);
        value = number.integer;
    } else {
        return false;
    }
    if (value < lowest || value > highest)
        return false;
    out = value;
    return true;
}

bool ToReal64(const ScalarRef& x, double& out)
{
    if (IsSignedType(x.type)) {
        out = static_cast<double>(x.cell.i);
    } else if (IsUnsignedType(x.type)) {
        out = static_cast<double>(x.cell.u);
    } else if (x.type == HV_R32) {
        out = static_cast<double>(x.cell.f);
    } else if (x.type == HV_R64) {
        out = x.cell.d;
    } else if (x.type == HV_TIME) {
        // For example, {5, 250} gives 5.25.
        out = TimeToSeconds(x.cell.t);
    } else if (x.type == HV_STR) {
        DecimalNumber number;
        if (!Parse(x, number))
            return false;
        out = number.real;
    } else {
        return false;
    }
    return true;
}

bool ToReal32(const ScalarRef& x, float& out)
{
    // Returned bit for bit, so NaN payloads survive, unlike the narrowing path below.
    if (x.type == HV_R32) {
        out = x.cell.f;
        return true;
    }
    double wide;
    if (!ToReal64(x, wide))
        return false;
    // A finite 1e39 fails, while an infinity or NaN narrows as it is.
    if (std::isfinite(wide) && std::fabs(wide) > static_cast<double>(FLT_MAX))
        return false;
    out = static_cast<float>(wide);
    return true;
}

bool ToTime(const ScalarRef& x, HVTIME& out)
{
    if (x.type == HV_TIME) {
        out = x.cell.t;
        // The time is copied even when the check fails.
        return IsValidTime(out);
    }
    if (x.type == HV_R32)
        return SecondsToTime(static_cast<double>(x.cell.f), out);
    if (x.type == HV_R64)
        return SecondsToTime(x.cell.d, out);
    if (x.type == HV_STR) {
        if (x.text == nullptr)
            return false;
        // The ISO form is tried first, then a decimal count of seconds; "-1" fails, and "2.5"
        // gives {2, 500}.
        if (ParseIsoTime(*x.text, out))
            return true;
        DecimalNumber number;
        if (!ParseDecimal(*x.text, number))
            return false;
        if (!number.isInteger)
            return SecondsToTime(number.real, out);
        if (number.integer < 0 || number.integer > UINT32_MAX)
            return false;
        out = HVTIME{static_cast<uint32_t>(number.integer), 0};
        return true;
    }
    int64_t seconds;
    // The remaining types are the integers, where a negative or over-32-bit value fails, and null,
    // values or lists, which ToInteger rejects.
    if (!ToInteger(x, 0, UINT32_MAX, seconds))
        return false;
    out = HVTIME{static_cast<uint32_t>(seconds), 0};
    return true;
}

bool ToText(const ScalarRef& x, std::string& out)
{
    if (IsSignedType(x.type))
        out = FormatSigned(x.cell.i);
    else if (IsUnsignedType(x.type))
        out = FormatUnsigned(x.cell.u);
    else if (x.type == HV_R32)
        out = FormatReal(static_cast<double>(x.cell.f), 7);
    else if (x.type == HV_R64)
        out = FormatReal(x.cell.d, 15);
    else if (x.type == HV_TIME && IsValidTime(x.cell.t))
        out = FormatIsoTime(x.cell.t);
    else if (x.type == HV_STR && x.text != nullptr)
        out = *x.text;
    else
        return false;
    return true;
}

bool ToCell(const ScalarRef& x, uint8_t type, Cell& out)
{
    int64_t integer;
    switch (type) {
    case HV_I8:
        if (!ToInteger(x, INT8_MIN, INT8_MAX, integer))
            return false;
        out.i = integer;
        return true;
    case HV_I16:
        if (!ToInteger(x, INT16_MIN, INT16_MAX, integer))
            return false;
        out.i = integer;
        return true;
    case HV_I32:
        if (!ToInteger(x, INT32_MIN, INT32_MAX, integer))
            return false;
        out.i = integer;
        return true;
    case HV_U8:
        if (!ToInteger(x, 0, UINT8_MAX, integer))
            return false;
        out.u = static_cast<uint64_t>(integer);
        return true;
    case HV_U16:
        if (!ToInteger(x, 0, UINT16_MAX, integer))
            return false;
        out.u = static_cast<uint64_t>(integer);
        return true;
    case HV_U32:
        if (!ToInteger(x, 0, UINT32_MAX, integer))
            return false;
        out.u = static_cast<uint64_t>(integer);
        return true;
    case HV_R32: {
        float real;
        if (!ToReal32(x, real))
            return false;
        // The whole cell is cleared first, so no leftover bytes sit beside the float.
        out = ZeroCell();
        out.f = real;
        return true;
    }
    case HV_R64:
        return ToReal64(x, out.d);
    case HV_TIME:
        return ToTime(x, out.t);
    // HV_STR, HV_NULL and any non-cell type cannot be a cell target.
    default:
        return false;
    }
}

} // namespace hv
