// C API: scalar getters and setters. A getter reads a scalar only (an array, a list or null
// fails) and converts it; a setter makes the value a scalar of its type.
#include "api_guard.h"
#include "elements.h"
#include "typed_access.h"

#include <string>

namespace hv {
namespace {

template <class T> int GetScalar(HVALUE v, T* out)
{
    if (out == nullptr)
        return 0;
    return WithValue<int>(v, 0, [&](Store&, Value& value) {
        T result;
        if (!value.data.IsScalar() || !ConvertTo(ElementOf(value.data, 0), result))
            return 0;
        *out = result;
        return 1;
    });
}

int SetScalar(HVALUE v, const ScalarRef& x)
{
    return WithValue<int>(v, 0, [&](Store& store, Value& value) {
        WriteScalar(store, value, x);
        return 1;
    });
}

} // namespace
} // namespace hv

using hv::RefOf;
using hv::Store;
using hv::Value;

extern "C" {

int hvGetU8(HVALUE v, uint8_t* out) { return hv::GetScalar(v, out); }
int hvGetU16(HVALUE v, uint16_t* out) { return hv::GetScalar(v, out); }
int hvSetU16(HVALUE v, uint16_t x) { return hv::SetScalar(v, RefOf(x)); }
int hvGetI32(HVALUE v, int32_t* out) { return hv::GetScalar(v, out); }
int hvSetI32(HVALUE v, int32_t x) { return hv::SetScalar(v, RefOf(x)); }
int hvGetU32(HVALUE v, uint32_t* out) { return hv::GetScalar(v, out); }
int hvSetU32(HVALUE v, uint32_t x) { return hv::SetScalar(v, RefOf(x)); }
int hvGetR64(HVALUE v, double* out) { return hv::GetScalar(v, out); }
int hvSetR64(HVALUE v, double x) { return hv::SetScalar(v, RefOf(x)); }
int hvGetTime(HVALUE v, HVTIME* out) { return hv::GetScalar(v, out); }

int hvGetStr(HVALUE v, const char** out)
{
    if (out == nullptr)
        return 0;
    return hv::WithValue<int>(v, 0, [&](Store& store, Value& value) {
        const char* text = value.data.IsScalar() ? ElementText(store, value, 0) : nullptr;
        if (text == nullptr)
            return 0;
        *out = text;
        return 1;
    });
}

int hvSetStr(HVALUE v, const char* x)
{
    if (x == nullptr)
        return 0;
    try {
        // Copied first: x may point into the value itself.
        const std::string text(x);
        return hv::SetScalar(v, RefOf(text));
    } catch (...) {
        return 0;
    }
}

} // extern "C"
