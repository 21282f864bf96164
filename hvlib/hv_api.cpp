// C API: lifetime, inspection, quality and timestamp.
#include "api_guard.h"
#include "calendar.h"

using hv::Store;
using hv::Value;
using hv::WithValue;

extern "C" {

HVALUE hvCreate(void)
{
    return hv::Locked<HVALUE>(0, [](Store& store) { return store.AddNull(); });
}

int hvAddRef(HVALUE v)
{
    return hv::Locked<int>(0, [&](Store& store) { return store.AddRef(v) ? 1 : 0; });
}

// A live handle gives 1 even when other references remain.
int hvRelease(HVALUE v)
{
    return hv::Locked<int>(0, [&](Store& store) { return store.Release(v) ? 1 : 0; });
}

HVALUE hvClone(HVALUE v)
{
    return WithValue<HVALUE>(v, 0, [](Store& store, Value& value) { return store.Clone(value); });
}

// Type, data, quality and timestamp; elements are cloned, so the copy shares nothing.
int hvCopy(HVALUE dst, HVALUE src)
{
    return hv::Locked<int>(0, [&](Store& store) {
        Value* target = store.Find(dst);
        const Value* source = store.Find(src);
        if (target == nullptr || source == nullptr)
            return 0;
        // Copying a value onto itself changes nothing and counts as success.
        if (target == source)
            return 1;
        hv::Payload copy;
        // The copy is built before the target changes, so a failed copy leaves the target's data,
        // quality and timestamp as they were.
        if (!store.CopyPayload(source->data, copy))
            return 0;
        target->quality = source->quality;
        target->timestamp = source->timestamp;
        // The handles that the old payload held are released only after the new payload is in
        // place.
        store.ReleaseAll(target->Replace(std::move(copy)));
        return 1;
    });
}

// Back to the state of a new value: null, quality 192, timestamp 0.
int hvClear(HVALUE v)
{
    return WithValue<int>(v, 0, [](Store& store, Value& value) {
        value.quality = HV_QUALITY_GOOD;
        value.timestamp = 0.0;
        store.ReleaseAll(value.Replace(hv::Payload()));
        return 1;
    });
}

uint8_t hvGetType(HVALUE v)
{
    // An unknown handle reads as HV_NULL, so this result alone cannot tell a bad handle from a
    // null value.
    return WithValue<uint8_t>(v, HV_NULL, [](Store&, Value& value) { return value.data.type; });
}

int hvIsArray(HVALUE v)
{
    return WithValue<int>(v, 0, [](Store&, Value& value) { return value.data.IsArray() ? 1 : 0; });
}

uint16_t hvGetCount(HVALUE v)
{
    return WithValue<uint16_t>(v, 0, [](Store&, Value& value) { return static_cast<uint16_t>(value.data.Count()); });
}

uint8_t hvGetQuality(HVALUE v)
{
    return WithValue<uint8_t>(v, 0, [](Store&, Value& value) { return value.quality; });
}

int hvSetQuality(HVALUE v, uint8_t quality)
{
    return WithValue<int>(v, 0, [&](Store&, Value& value) {
        value.quality = quality;
        return 1;
    });
}

double hvGetTimestamp(HVALUE v)
{
    return WithValue<double>(v, 0.0, [](Store&, Value& value) { return value.timestamp; });
}

int hvSetTimestamp(HVALUE v, double seconds)
{
    return WithValue<int>(v, 0, [&](Store&, Value& value) {
        value.timestamp = seconds;
        return 1;
    });
}

int hvSetTimestampTime(HVALUE v, const HVTIME* t)
{
    // The time is checked and copied before the value is looked up, so an invalid time fails with
    // no lookup at all.
    if (t == nullptr || !hv::IsValidTime(*t))
        return 0;
    const HVTIME time = *t;
    return WithValue<int>(v, 0, [&](Store&, Value& value) {
        value.timestamp = hv::TimeToSeconds(time);
        return 1;
    });
}

} // extern "C"
