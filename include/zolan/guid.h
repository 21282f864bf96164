/* Interface identifiers. */
#ifndef ZOLAN_GUID_H
#define ZOLAN_GUID_H

#include <stdint.h>

/* Sixteen bytes with no padding, laid out like the text form. In
   {00000000-0000-0000-C000-000000000046}, data1 is the first group and data2 and data3 are the
   next two. data4 holds C0 00 and then the last six bytes, ending in 46. */
typedef struct ZGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} ZGUID;

/* Expands to a brace initialiser, so one set of numbers defines both the C++ constants below and
   any identifier that a C unit declares for itself. */
#define ZGUID_INIT(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7)                                                            \
    {                                                                                                                  \
        a, b, c, { d0, d1, d2, d3, d4, d5, d6, d7 }                                                                    \
    }

/* {00000000-0000-0000-C000-000000000046} */
#define IID_IUnknown_INIT ZGUID_INIT(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
/* {BC758971-D406-407F-A6C7-CD56752C50E3} */
#define IID_IIODriverInstance_INIT                                                                                     \
    ZGUID_INIT(0xBC758971, 0xD406, 0x407F, 0xA6, 0xC7, 0xCD, 0x56, 0x75, 0x2C, 0x50, 0xE3)
/* {D74B266B-BF47-461D-9C97-9CE65BF9DA1B} */
#define IID_IIOParseTag_INIT ZGUID_INIT(0xD74B266B, 0xBF47, 0x461D, 0x9C, 0x97, 0x9C, 0xE6, 0x5B, 0xF9, 0xDA, 0x1B)
/* {0F2083A6-DAC2-4A72-9ED1-D125C5C03438} */
#define IID_IIOImportTags_INIT ZGUID_INIT(0x0F2083A6, 0xDAC2, 0x4A72, 0x9E, 0xD1, 0xD1, 0x25, 0xC5, 0xC0, 0x34, 0x38)
/* {A0765128-AF8F-428F-9ED8-DB398732BCCC} */
#define IID_IIONormalizeAddress_INIT                                                                                   \
    ZGUID_INIT(0xA0765128, 0xAF8F, 0x428F, 0x9E, 0xD8, 0xDB, 0x39, 0x87, 0x32, 0xBC, 0xCC)
/* {0705E1EF-2F3B-4C77-90BC-947894F0CF40} */
#define IID_IIOAdviseTag_INIT ZGUID_INIT(0x0705E1EF, 0x2F3B, 0x4C77, 0x90, 0xBC, 0x94, 0x78, 0x94, 0xF0, 0xCF, 0x40)
/* {493AC57A-6EDA-45E1-8BD5-20D6F493BA7B} */
#define IID_IIOServiceProvider_INIT                                                                                    \
    ZGUID_INIT(0x493AC57A, 0x6EDA, 0x45E1, 0x8B, 0xD5, 0x20, 0xD6, 0xF4, 0x93, 0xBA, 0x7B)
/* {BCEC093E-A121-4CE9-A5CC-1AB0D2AB60BD}, also the thread pool's service identifier */
#define IID_IIOThreadPool_INIT ZGUID_INIT(0xBCEC093E, 0xA121, 0x4CE9, 0xA5, 0xCC, 0x1A, 0xB0, 0xD2, 0xAB, 0x60, 0xBD)

#ifdef __cplusplus
/* Compares field by field and stops at the first difference; GuidLess in the service provider must
   agree with this equality for map lookups to match. */
inline bool operator==(const ZGUID& a, const ZGUID& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    /* data4 is an array, so it is compared byte by byte in a loop. */
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i])
            return false;
    return true;
}
inline bool operator!=(const ZGUID& a, const ZGUID& b) { return !(a == b); }

/* The constants exist only for C++. As inline constexpr variables, every unit that includes the
   header shares one definition, and C code builds its own from the _INIT macros. */
inline constexpr ZGUID IID_IUnknown = IID_IUnknown_INIT;
inline constexpr ZGUID IID_IIODriverInstance = IID_IIODriverInstance_INIT;
inline constexpr ZGUID IID_IIOParseTag = IID_IIOParseTag_INIT;
inline constexpr ZGUID IID_IIOImportTags = IID_IIOImportTags_INIT;
inline constexpr ZGUID IID_IIONormalizeAddress = IID_IIONormalizeAddress_INIT;
inline constexpr ZGUID IID_IIOAdviseTag = IID_IIOAdviseTag_INIT;
inline constexpr ZGUID IID_IIOServiceProvider = IID_IIOServiceProvider_INIT;
inline constexpr ZGUID IID_IIOThreadPool = IID_IIOThreadPool_INIT;
#endif

#endif
