// C API: arrays and their elements.
#include "api_guard.h"
#include "element_fast.h"
#include "elements.h"
#include "typed_access.h"

#include <string>

namespace hv {
namespace {

// The general paths, kept out of line so that the direct ones stay small. wake: the direct
// path let go of the lock with a thread waiting on it (api_guard.h).
template <class T> [[gnu::noinline]] int GetElementByRules(HVALUE v, uint16_t i, T* out, bool wake)
{
    // The wake owed by the direct path is passed on first, before this path takes the lock again
    // through WithValue.
    WakeThen(wake);
    return WithValue<int>(v, 0, [&](Store& store, Value& value) {
        ScalarRef x;
        T result;
        // out is written only when both the read and the conversion succeed, so a failed call
        // leaves it unchanged.
        if (!ReadElement(store, value, i, x) || !ConvertTo(x, result))
            return 0;
        *out = result;
        return 1;
    });
}

// A number or time of the given type, as its cell (CellOf).
[[gnu::noinline]] int SetElementByRules(HVALUE v, size_t i, Cell cell, uint8_t type, bool wake)
{
    WakeThen(wake);
    // The scalar is built from the cell and type before the lock is taken.
    ScalarRef x;
    x.type = type;
    x.cell = cell;
    return WithValue<int>(v, 0, [&](Store& store, Value& value) {
        return WriteElement(store, value, static_cast<uint16_t>(i), x) ? 1 : 0;
    });
}

// A number or time: read or stored directly where the element holds its cell and the
// conversion is simple (element_fast.h), otherwise by the general rules.
template <class T> int GetElement(HVALUE v, uint16_t i, T* out)
{
    // A null out is refused before the lock is touched.
    if (out == nullptr)
        return 0;
    Store& store = Store::Instance();
    const size_t index = i;
    // The direct path only tries the lock and never waits for it. When another thread holds the
    // lock, the general path waits through WithValue.
    if (store.Lock().try_lock()) {
        const Value* value = store.Find(v);
        uint8_t type;
        Cell cell;
        const int result = value != nullptr && ReadCellDirect(*value, index, type, cell)
                               ? ConvertCellDirect(type, cell, *out)
                               : kTakeFullPath;
        // The lock is released before any fallback, because the general path takes it again and
        // looks the handle up afresh.
        const bool wake = store.Lock().ReleaseNeedsWake();
        if (result != kTakeFullPath)
            return wake ? WakeAndReturn(result) : result;
        return GetElementByRules(v, i, out, wake);
    }
    return GetElementByRules(v, i, out, false);
}

template <class T> int SetElement(HVALUE v, uint16_t i, T number)
{
    // A number that fails IsAcceptable is refused before either path runs.
    if (!IsAcceptable(RefOf(number)))
        return 0;
    const size_t index = i;
    const Cell cell = CellOf(number);
    constexpr uint8_t type = TypeOf<T>::kCode;
    Store& store = Store::Instance();
    if (store.Lock().try_lock()) {
        Value* value = store.Find(v);
        const bool done = value != nullptr && WriteCellDirect(*value, index, type, cell);
        const bool wake = store.Lock().ReleaseNeedsWake();
        if (done)
            return wake ? WakeAndReturn(1) : 1;
        return SetElementByRules(v, index, cell, type, wake);
    }
    return SetElementByRules(v, index, cell, type, false);
}

int SetElement(HVALUE v, uint16_t i, const ScalarRef& x)
{
    if (!IsAcceptable(x))
        return 0;
    return WithValue<int>(v, 0, [&](Store& store, Value& value) { return WriteElement(store, value, i, x) ? 1 : 0; });
}

} // namespace
} // namespace hv

using hv::RefOf;
using hv::Store;
using hv::Value;
using hv::WithValue;

extern "C" {

int hvMakeArray(HVALUE v, uint8_t type, uint16_t count)
{
    return WithValue<int>(v, 0,
                          [&](Store& store, Value& value) { return MakeArray(store, value, type, count) ? 1 : 0; });
}

int hvGetElemI8(HVALUE v, uint16_t i, int8_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemU8(HVALUE v, uint16_t i, uint8_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemI16(HVALUE v, uint16_t i, int16_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemU16(HVALUE v, uint16_t i, uint16_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemI32(HVALUE v, uint16_t i, int32_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemU32(HVALUE v, uint16_t i, uint32_t* out) { return hv::GetElement(v, i, out); }
int hvGetElemR32(HVALUE v, uint16_t i, float* out) { return hv::GetElement(v, i, out); }
int hvGetElemR64(HVALUE v, uint16_t i, double* out) { return hv::GetElement(v, i, out); }
int hvGetElemTime(HVALUE v, uint16_t i, HVTIME* out) { return hv::GetElement(v, i, out); }

// On success *out points at text that the value itself owns (elements.h).
int hvGetElemStr(HVALUE v, uint16_t i, const char** out)
{
    if (out == nullptr)
        return 0;
    return WithValue<int>(v, 0, [&](Store& store, Value& value) {
        const char* text = ElementText(store, value, i);
        if (text == nullptr)
            return 0;
        *out = text;
        return 1;
    });
}

int hvSetElemI8(HVALUE v, uint16_t i, int8_t x) { return hv::SetElement(v, i, x); }
int hvSetElemU8(HVALUE v, uint16_t i, uint8_t x) { return hv::SetElement(v, i, x); }
int hvSetElemI16(HVALUE v, uint16_t i, int16_t x) { return hv::SetElement(v, i, x); }
int hvSetElemU16(HVALUE v, uint16_t i, uint16_t x) { return hv::SetElement(v, i, x); }
int hvSetElemI32(HVALUE v, uint16_t i, int32_t x) { return hv::SetElement(v, i, x); }
int hvSetElemU32(HVALUE v, uint16_t i, uint32_t x) { return hv::SetElement(v, i, x); }
int hvSetElemR32(HVALUE v, uint16_t i, float x) { return hv::SetElement(v, i, x); }
int hvSetElemR64(HVALUE v, uint16_t i, double x) { return hv::SetElement(v, i, x); }
int hvSetElemTime(HVALUE v, uint16_t i, HVTIME x) { return hv::SetElement(v, i, x); }

int hvSetElemStr(HVALUE v, uint16_t i, const char* x)
{
    if (x == nullptr)
        return 0;
    try {
        // Copied first: x may point into the value itself.
        const std::string text(x);
        // RefOf refers to the local copy, which stays alive until SetElement returns.
        return hv::SetElement(v, i, RefOf(text));
    } catch (...) {
        return 0;
    }
}

HVALUE hvGetElemValue(HVALUE v, uint16_t i)
{
    // A handle given back here holds a reference of its own, which the caller releases with
    // hvRelease.
    return WithValue<HVALUE>(v, 0, [&](Store& store, Value& value) { return ElementValue(store, value, i); });
}

int hvSetElemValue(HVALUE v, uint16_t i, HVALUE x)
{
    return WithValue<int>(v, 0,
                          [&](Store& store, Value& value) { return WriteElementValue(store, value, i, x) ? 1 : 0; });
}

} // extern "C"
