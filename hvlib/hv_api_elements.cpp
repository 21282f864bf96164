// C API: arrays and their elements.
#include "api_guard.h"
#include "elements.h"
#include "typed_access.h"

#include <string>

namespace hv {
namespace {

template <class T> int GetElement(HVALUE v, uint16_t i, T* out)
{
    if (out == nullptr)
        return 0;
    return WithValue<int>(v, 0, [&](Store& store, Value& value) {
        ScalarRef x;
        T result;
        if (!ReadElement(store, value, i, x) || !ConvertTo(x, result))
            return 0;
        *out = result;
        return 1;
    });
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

int hvSetElemI8(HVALUE v, uint16_t i, int8_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemU8(HVALUE v, uint16_t i, uint8_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemI16(HVALUE v, uint16_t i, int16_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemU16(HVALUE v, uint16_t i, uint16_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemI32(HVALUE v, uint16_t i, int32_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemU32(HVALUE v, uint16_t i, uint32_t x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemR32(HVALUE v, uint16_t i, float x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemR64(HVALUE v, uint16_t i, double x) { return hv::SetElement(v, i, RefOf(x)); }
int hvSetElemTime(HVALUE v, uint16_t i, HVTIME x) { return hv::SetElement(v, i, RefOf(x)); }

int hvSetElemStr(HVALUE v, uint16_t i, const char* x)
{
    if (x == nullptr)
        return 0;
    try {
        // Copied first: x may point into the value itself.
        const std::string text(x);
        return hv::SetElement(v, i, RefOf(text));
    } catch (...) {
        return 0;
    }
}

HVALUE hvGetElemValue(HVALUE v, uint16_t i)
{
    return WithValue<HVALUE>(v, 0, [&](Store& store, Value& value) { return ElementValue(store, value, i); });
}

int hvSetElemValue(HVALUE v, uint16_t i, HVALUE x)
{
    return WithValue<int>(v, 0,
                          [&](Store& store, Value& value) { return WriteElementValue(store, value, i, x) ? 1 : 0; });
}

} // extern "C"
