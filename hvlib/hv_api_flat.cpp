// C API: flat images.
#include "api_guard.h"
#include "flat.h"

using hv::Store;
using hv::Value;

extern "C" {

uint32_t hvGetFlatSize(HVALUE v)
{
    // FlatSize runs with the store lock held, taken once for this call, as every Store operation
    // expects.
    return hv::WithValue<uint32_t>(v, 0, [](Store& store, Value& value) { return FlatSize(store, value); });
}

int hvWriteFlat(HVALUE v, void* buf, uint32_t size)
{
    return hv::WithValue<int>(v, 0, [&](Store& store, Value& value) {
        // The bool from WriteFlat becomes the C result, 1 or 0.
        return WriteFlat(store, value, static_cast<uint8_t*>(buf), size) ? 1 : 0;
    });
}

HVALUE hvReadFlat(const void* buf, uint32_t size)
{
    return hv::Locked<HVALUE>(0, [&](Store& store) { return ReadFlat(store, static_cast<const uint8_t*>(buf), size); });
}

} // extern "C"
