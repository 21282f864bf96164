// The C element types of the API and their type codes: how a C argument becomes a
// conversion source and how a conversion result becomes a C value.
#pragma once

#include "convert.h"

#include <string>
#include <type_traits>

namespace hv {

inline ScalarRef SignedRef(uint8_t type, int64_t x)
{
    ScalarRef ref;
    ref.type = type;
    ref.cell.i = x;
    return ref;
}
inline ScalarRef UnsignedRef(uint8_t type, uint64_t x)
{
    ScalarRef ref;
    ref.type = type;
    ref.cell.u = x;
    return ref;
}

inline ScalarRef RefOf(int8_t x) { return SignedRef(HV_I8, x); }
inline ScalarRef RefOf(uint8_t x) { return UnsignedRef(HV_U8, x); }
inline ScalarRef RefOf(int16_t x) { return SignedRef(HV_I16, x); }
inline ScalarRef RefOf(uint16_t x) { return UnsignedRef(HV_U16, x); }
inline ScalarRef RefOf(int32_t x) { return SignedRef(HV_I32, x); }
inline ScalarRef RefOf(uint32_t x) { return UnsignedRef(HV_U32, x); }
inline ScalarRef RefOf(float x)
{
    ScalarRef ref;
    ref.type = HV_R32;
    ref.cell.f = x;
    return ref;
}
inline ScalarRef RefOf(double x)
{
    ScalarRef ref;
    ref.type = HV_R64;
    ref.cell.d = x;
    return ref;
}
inline ScalarRef RefOf(const HVTIME& x)
{
    ScalarRef ref;
    ref.type = HV_TIME;
    ref.cell.t = x;
    return ref;
}
inline ScalarRef RefOf(const std::string& x)
{
    ScalarRef ref;
    ref.type = HV_STR;
    ref.text = &x;
    return ref;
}

// The cell of a number or time as RefOf makes it.
template <class T> Cell CellOf(T x)
{
    Cell cell = ZeroCell();
    if constexpr (std::is_same_v<T, float>)
        cell.f = x;
    else if constexpr (std::is_same_v<T, double>)
        cell.d = x;
    else if constexpr (std::is_same_v<T, HVTIME>)
        cell.t = x;
    else if constexpr (std::is_signed_v<T>)
        cell.i = x;
    else
        cell.u = x;
    return cell;
}

template <class T> struct TypeOf;
template <> struct TypeOf<int8_t> {
    static constexpr uint8_t kCode = HV_I8;
};
template <> struct TypeOf<uint8_t> {
    static constexpr uint8_t kCode = HV_U8;
};
template <> struct TypeOf<int16_t> {
    static constexpr uint8_t kCode = HV_I16;
};
template <> struct TypeOf<uint16_t> {
    static constexpr uint8_t kCode = HV_U16;
};
template <> struct TypeOf<int32_t> {
    static constexpr uint8_t kCode = HV_I32;
};
template <> struct TypeOf<uint32_t> {
    static constexpr uint8_t kCode = HV_U32;
};
template <> struct TypeOf<float> {
    static constexpr uint8_t kCode = HV_R32;
};
template <> struct TypeOf<double> {
    static constexpr uint8_t kCode = HV_R64;
};
template <> struct TypeOf<HVTIME> {
    static constexpr uint8_t kCode = HV_TIME;
};

// Converts x into T; false when x does not convert (convert.h).
template <class T> bool ConvertTo(const ScalarRef& x, T& out)
{
    Cell cell = ZeroCell();
    if (!ToCell(x, TypeOf<T>::kCode, cell))
        return false;
    if constexpr (std::is_same_v<T, float>)
        out = cell.f;
    else if constexpr (std::is_same_v<T, double>)
        out = cell.d;
    else if constexpr (std::is_same_v<T, HVTIME>)
        out = cell.t;
    else if constexpr (std::is_signed_v<T>)
        out = static_cast<T>(cell.i);
    else
        out = static_cast<T>(cell.u);
    return true;
}

// A TIME argument must name a millisecond of a second.
inline bool IsAcceptable(const ScalarRef& x) { return x.type != HV_TIME || x.cell.t.milliseconds < 1000; }

} // namespace hv
