#include "types/element_access.h"

#include "config/value_ref.h"

namespace DriverDataTypes {

uint8_t Element8(HVALUE value, uint32_t i)
{
    if (!ValidIndex(i))
        return 0;
    uint8_t u = 0;
    if (hvGetElemU8(value, uint16_t(i), &u))
        return u;
    int8_t s = 0;
    if (hvGetElemI8(value, uint16_t(i), &s))
        return static_cast<uint8_t>(s);
    return 0;
}

uint16_t Element16(HVALUE value, uint32_t i, bool preferSigned)
{
    if (!ValidIndex(i))
        return 0;
    int16_t s = 0;
    uint16_t u = 0;
    if (preferSigned) {
        if (hvGetElemI16(value, uint16_t(i), &s))
            return static_cast<uint16_t>(s);
        if (hvGetElemU16(value, uint16_t(i), &u))
            return u;
    } else {
        if (hvGetElemU16(value, uint16_t(i), &u))
            return u;
        if (hvGetElemI16(value, uint16_t(i), &s))
            return static_cast<uint16_t>(s);
    }
    return 0;
}

uint32_t Element32(HVALUE value, uint32_t i, bool preferSigned)
{
    if (!ValidIndex(i))
        return 0;
    int32_t s = 0;
    uint32_t u = 0;
    if (preferSigned) {
        if (hvGetElemI32(value, uint16_t(i), &s))
            return static_cast<uint32_t>(s);
        if (hvGetElemU32(value, uint16_t(i), &u))
            return u;
    } else {
        if (hvGetElemU32(value, uint16_t(i), &u))
            return u;
        if (hvGetElemI32(value, uint16_t(i), &s))
            return static_cast<uint32_t>(s);
    }
    return 0;
}

float ElementR32(HVALUE value, uint32_t i)
{
    float x = 0.0f;
    if (!ValidIndex(i) || !hvGetElemR32(value, uint16_t(i), &x))
        return 0.0f;
    return x;
}

double ElementR64(HVALUE value, uint32_t i)
{
    double x = 0.0;
    if (!ValidIndex(i) || !hvGetElemR64(value, uint16_t(i), &x))
        return 0.0;
    return x;
}

bool ElementTime(HVALUE value, uint32_t i, HVTIME& out)
{
    return ValidIndex(i) && hvGetElemTime(value, uint16_t(i), &out) != 0;
}

bool ElementIsTime(HVALUE value, uint32_t i)
{
    if (!ValidIndex(i))
        return false;
    const uint8_t type = hvGetType(value) & uint8_t(~HV_ARRAY);
    if (type == HV_HVAL) {
        ValueRef element(hvGetElemValue(value, uint16_t(i)));
        return element && (hvGetType(element.Get()) & uint8_t(~HV_ARRAY)) == HV_TIME;
    }
    return type == HV_TIME;
}

} // namespace DriverDataTypes
