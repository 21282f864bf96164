// The common element accesses without the general rules of elements.h: a number or time
// stored into, or read from, an element that holds its cell directly (an element of a typed
// array, an element of an array of values kept in place, a scalar). Each answers false when
// the case is not one of these, and the caller then takes the general path, which gives the
// same result for these cases (only slower). The store's lock is held by the caller.
#pragma once

#include "api_guard.h"
#include "calendar.h"
#include "elements.h"
#include "typed_access.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hv {

// Whether index is within v, and then at = &v[index]. Compared as addresses, which needs no
// division by the element size; the address is formed only as a number until it is known to
// be inside v.
template <class T, class Vector> [[gnu::always_inline]] inline bool Within(Vector& v, size_t index, T*& at)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t end = reinterpret_cast<uintptr_t>(v.data() + v.size());
    const uintptr_t place = begin + index * sizeof(T);
    if (place >= end)
        return false;
    at = v.data() + index;
    return true;
}

// Element i becomes the cell of a number or time of type `type` (the type's own
// representation, as CellOf makes it), when that needs no conversion: an element of an array
// of values kept in place (or not set yet), a typed array of that type, or a scalar of that
// type at index 0. A value with texts made by the string getters, which must then go, is left
// to the general path too.
[[gnu::always_inline]] inline bool WriteCellDirect(Value& value, size_t index, uint8_t type, Cell cell)
{
    Payload& data = value.data;
    if (!value.texts.empty())
        return false;
    Cell* at;
    if (data.type == kValueArray) {
        // Kept in place already, with room for its kind and cell: what SetInPlace does then,
        // with no value to let go.
        HVALUE* child;
        uint8_t* kind;
        if (!Within(data.children, index, child) || *child != 0 || !Within(data.kinds, index, kind) ||
            !Within(data.cells, index, at))
            return false;
        if (!data.strings.empty() && index < data.strings.size())
            data.strings[index].clear();
        *kind = type;
    } else if (data.type == (type | HV_ARRAY)) {
        if (!Within(data.cells, index, at))
            return false;
    } else {
        // A scalar of the same type, whose one cell is all its data.
        if (data.type != type || index != 0 || data.cells.size() != 1)
            return false;
        at = data.cells.data();
    }
    *at = cell;
    return true;
}

// Element i as a conversion source when it holds a number or time cell directly; false for
// any other element (strings, values of their own, null, out of range), which the general
// path then decides.
[[gnu::always_inline]] inline bool ReadCellDirect(const Value& value, size_t index, uint8_t& type, Cell& cell)
{
    const Payload& data = value.data;
    const Cell* at;
    if (data.type == kValueArray) {
        const HVALUE* child;
        const uint8_t* kind;
        if (!Within(data.children, index, child) || *child != 0 || !Within(data.kinds, index, kind) ||
            !Within(data.cells, index, at))
            return false;
        type = *kind;
    } else if ((data.type & HV_ARRAY) != 0) {
        if (!Within(data.cells, index, at))
            return false;
        type = data.ElementType();
    } else {
        if (index != 0 || data.cells.size() != 1)
            return false;
        at = data.cells.data();
        type = data.type;
    }
    if (!IsCellType(type))
        return false;
    cell = *at;
    return true;
}

// Whether a type code is one of the integer types (HV_I8 to HV_U32); of those, the signed ones
// have odd codes.
inline bool IsIntegerCellType(uint8_t type) { return static_cast<uint8_t>(type - HV_I8) <= HV_U32 - HV_I8; }
static_assert(HV_I8 % 2 == 1 && HV_I16 % 2 == 1 && HV_I32 % 2 == 1 && HV_U8 % 2 == 0 && HV_U16 % 2 == 0 &&
              HV_U32 % 2 == 0);

// Converts a cell of the given type into *out by the rules of convert.h where that is simple:
// integers into integers (1, or 0 when the number does not fit), integers and reals into
// reals, a time into a time (0 when it does not name a millisecond of a second).
// kTakeFullPath for any other conversion. *out is written only on success.
template <class T> int ConvertCellDirect(uint8_t type, const Cell& cell, T& out)
{
    if constexpr (std::is_integral_v<T>) {
        if (!IsIntegerCellType(type))
            return kTakeFullPath;
        const int64_t x = cell.i;
        if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max())
            return 0;
        // An unsigned cell beyond INT64_MAX reads as negative here and fits no integer type.
        if (x < 0 && type % 2 == 0)
            return 0;
        out = static_cast<T>(x);
        return 1;
    } else if constexpr (std::is_same_v<T, HVTIME>) {
        if (type != HV_TIME)
            return kTakeFullPath;
        if (!IsValidTime(cell.t))
            return 0;
        out = cell.t;
        return 1;
    } else {
        double wide;
        if (IsIntegerCellType(type))
            wide = type % 2 == 1 ? static_cast<double>(cell.i) : static_cast<double>(cell.u);
        else if (type == HV_R32)
            wide = static_cast<double>(cell.f);
        else if (type == HV_R64)
            wide = cell.d;
        else
            return kTakeFullPath;
        if constexpr (std::is_same_v<T, float>) {
            if (type == HV_R32) {
                out = cell.f; // bit for bit
                return 1;
            }
            if (std::isfinite(wide) && std::fabs(wide) > static_cast<double>(FLT_MAX))
                return 0;
            out = static_cast<float>(wide);
        } else {
            out = wide;
        }
        return 1;
    }
}

} // namespace hv
