/* Host value library: reference-counted value handles shared by a host and its drivers.
 *
 * A value is a null, a scalar of one of the numeric, string or time types, an array of
 * such elements, an array of values, or a list of values. Every value carries a quality
 * (192 = good) and a timestamp. Handles are 32-bit (0 = null); a released or unknown
 * handle is refused by every call. Functions return nonzero for success unless stated. */
#ifndef HV_H
#define HV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HV_BUILDING_LIBRARY)
#define HV_API __attribute__((visibility("default")))
#else
#define HV_API
#endif

typedef uint32_t HVALUE;

enum {
    HV_NULL = 0,
    HV_I8 = 1,
    HV_U8 = 2,
    HV_I16 = 3,
    HV_U16 = 4,
    HV_I32 = 5,
    HV_U32 = 6,
    HV_R32 = 7,
    HV_R64 = 8,
    HV_STR = 9,
    HV_HVAL = 10,
    HV_TIME = 11,
    HV_LIST = 12,
    HV_ARRAY = 0x80
};

#define HV_QUALITY_GOOD 192

/* Seconds since 1970-01-01 00:00:00 UTC and the milliseconds of that second. */
typedef struct HVTIME {
    uint32_t seconds;
    uint32_t milliseconds;
} HVTIME;

/* Calendar form of a time, in UTC. */
#pragma pack(push, 1)
typedef struct HVCALENDAR {
    uint16_t year;
    uint8_t month;  /* 1..12 */
    uint8_t day;    /* 1..31 */
    uint8_t hour;   /* 0..23 */
    uint8_t minute; /* 0..59 */
    uint8_t second; /* 0..59 */
    uint16_t millisecond;
    uint16_t dayOfYear; /* 1..366 */
} HVCALENDAR;
#pragma pack(pop)

/* lifetime */
HV_API HVALUE hvCreate(void);
HV_API int hvAddRef(HVALUE v);
HV_API int hvRelease(HVALUE v);
HV_API HVALUE hvClone(HVALUE v);
HV_API int hvCopy(HVALUE dst, HVALUE src);
HV_API int hvClear(HVALUE v);

/* inspection */
HV_API uint8_t hvGetType(HVALUE v);
HV_API int hvIsArray(HVALUE v);
HV_API uint16_t hvGetCount(HVALUE v);

/* arrays; a scalar is treated as an array of one element */
HV_API int hvMakeArray(HVALUE v, uint8_t type, uint16_t count);
HV_API int hvGetElemI8(HVALUE v, uint16_t i, int8_t* out);
HV_API int hvGetElemU8(HVALUE v, uint16_t i, uint8_t* out);
HV_API int hvGetElemI16(HVALUE v, uint16_t i, int16_t* out);
HV_API int hvGetElemU16(HVALUE v, uint16_t i, uint16_t* out);
HV_API int hvGetElemI32(HVALUE v, uint16_t i, int32_t* out);
HV_API int hvGetElemU32(HVALUE v, uint16_t i, uint32_t* out);
HV_API int hvGetElemR32(HVALUE v, uint16_t i, float* out);
HV_API int hvGetElemR64(HVALUE v, uint16_t i, double* out);
HV_API int hvGetElemTime(HVALUE v, uint16_t i, HVTIME* out);
HV_API int hvGetElemStr(HVALUE v, uint16_t i, const char** out);
HV_API int hvSetElemI8(HVALUE v, uint16_t i, int8_t x);
HV_API int hvSetElemU8(HVALUE v, uint16_t i, uint8_t x);
HV_API int hvSetElemI16(HVALUE v, uint16_t i, int16_t x);
HV_API int hvSetElemU16(HVALUE v, uint16_t i, uint16_t x);
HV_API int hvSetElemI32(HVALUE v, uint16_t i, int32_t x);
HV_API int hvSetElemU32(HVALUE v, uint16_t i, uint32_t x);
HV_API int hvSetElemR32(HVALUE v, uint16_t i, float x);
HV_API int hvSetElemR64(HVALUE v, uint16_t i, double x);
HV_API int hvSetElemTime(HVALUE v, uint16_t i, HVTIME x);
HV_API int hvSetElemStr(HVALUE v, uint16_t i, const char* x);
HV_API HVALUE hvGetElemValue(HVALUE v, uint16_t i);
HV_API int hvSetElemValue(HVALUE v, uint16_t i, HVALUE x);

/* scalars */
HV_API int hvGetU8(HVALUE v, uint8_t* out);
HV_API int hvGetU16(HVALUE v, uint16_t* out);
HV_API int hvSetU16(HVALUE v, uint16_t x);
HV_API int hvGetI32(HVALUE v, int32_t* out);
HV_API int hvSetI32(HVALUE v, int32_t x);
HV_API int hvGetU32(HVALUE v, uint32_t* out);
HV_API int hvSetU32(HVALUE v, uint32_t x);
HV_API int hvGetR64(HVALUE v, double* out);
HV_API int hvSetR64(HVALUE v, double x);
HV_API int hvGetStr(HVALUE v, const char** out);
HV_API int hvSetStr(HVALUE v, const char* x);
HV_API int hvGetTime(HVALUE v, HVTIME* out);

/* lists; First and Next return borrowed handles, 0 at the end */
HV_API int hvListAppend(HVALUE list, HVALUE item);
HV_API uint16_t hvListCount(HVALUE list);
HV_API HVALUE hvListFirst(HVALUE list, uintptr_t* pos);
HV_API HVALUE hvListNext(HVALUE list, uintptr_t* pos);

/* quality and time */
HV_API uint8_t hvGetQuality(HVALUE v);
HV_API int hvSetQuality(HVALUE v, uint8_t quality);
HV_API double hvGetTimestamp(HVALUE v);
HV_API int hvSetTimestamp(HVALUE v, double seconds);
HV_API int hvSetTimestampTime(HVALUE v, const HVTIME* t);
HV_API int hvGetCurrentTime(HVTIME* out);
HV_API double hvGetCurrentTimeSeconds(void);
HV_API int hvTimeToX(const HVTIME* t, HVCALENDAR* out);
HV_API int hvXToTime(const HVCALENDAR* c, HVTIME* out);

/* flat image */
HV_API uint32_t hvGetFlatSize(HVALUE v);
HV_API int hvWriteFlat(HVALUE v, void* buf, uint32_t size);
HV_API HVALUE hvReadFlat(const void* buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
