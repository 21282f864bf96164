/* Records in which the host passes tags and requests (64-bit Linux layout). */
#ifndef ZOLAN_RECORDS_H
#define ZOLAN_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "../hv.h"

#ifdef __cplusplus
struct IIOParseBlob;
#else
typedef struct IIOParseBlob IIOParseBlob;
#endif

/* Services of a request: bit 0x01 read, 0x02 write, 0x04 single value, 0x08 block,
 * 0x10 block element, 0x20 masked. */
enum {
    ZSVC_READ = 0x01,
    ZSVC_WRITE = 0x02,
    ZSVC_SINGLE = 0x04,
    ZSVC_BLOCK = 0x08,
    ZSVC_ELEMENT = 0x10,
    ZSVC_MASKED = 0x20,

    ZSVC_READ_VALUE = 5,
    ZSVC_WRITE_VALUE = 6,
    ZSVC_READ_BLOCK = 9,
    ZSVC_WRITE_BLOCK = 10,
    ZSVC_READ_BLOCK_ELEMENT = 25,
    ZSVC_WRITE_BLOCK_ELEMENT = 26,
    ZSVC_MASK_WRITE_VALUE = 38,
    ZSVC_MASK_WRITE_BLOCK_ELEMENT = 58
};

/* Record flag: the address was already validated by the host. */
#define ZREQ_FLAG_VALIDATED 0x02u

#define ZREQ_VERSION_CURRENT 6

/* I/O request record, current form (version 6). */
typedef struct IORequest {
    uint16_t version;        /* 0 */
    uint16_t service;        /* 2 */
    uint16_t count;          /* 4 */
    uint16_t element;        /* 6 */
    uint16_t blockSize;      /* 8 */
    uint16_t n1;             /* 10 */
    uint16_t n2;             /* 12 */
    uint16_t n3;             /* 14 */
    uint16_t n4;             /* 16 */
    uint16_t reserved1;      /* 18 */
    uint32_t andMask;        /* 20 */
    uint32_t orMask;         /* 24 */
    uint8_t extra1;          /* 28 */
    uint8_t extra2;          /* 29 */
    uint16_t reserved2;      /* 30 */
    HVALUE value;            /* 32 */
    HVALUE status;           /* 36 */
    uint32_t scanTime;       /* 40, milliseconds */
    uint32_t flags;          /* 44 */
    IIOParseBlob* parseBlob; /* 48, read only for versions 5 and above */
    const wchar_t* device;   /* 56 */
    const wchar_t* item;     /* 64 */
} IORequest;

/* Tag parse record, packed. */
#pragma pack(push, 1)
typedef struct TagParseRecord {
    uint8_t dataType;        /* 0: value type code the tag delivers */
    uint16_t elementCount;   /* 1: block size; 0 or 1 for a single value */
    uint16_t n1;             /* 3 */
    uint16_t n2;             /* 5 */
    uint16_t n3;             /* 7 */
    uint16_t n4;             /* 9 */
    uint32_t tagFlags;       /* 11 */
    IIOParseBlob* parseBlob; /* 15, counted reference or null */
} TagParseRecord;
#pragma pack(pop)

/* Result of address normalisation; zeroed before the call. */
typedef struct NormalizeResult {
    uint32_t address;
    uint32_t bit;
    uint32_t area;
    uint32_t count;
    uint32_t castCode;
} NormalizeResult;

/* Kinds of browser items. */
enum { ZBROWSE_FOLDER = 1, ZBROWSE_TAG = 4, ZBROWSE_BLOCK = 5, ZBROWSE_ELEMENT = 6 };

/* Access flags of browser items and parse records. */
#define ZACCESS_NOT_READABLE 0x01u
#define ZACCESS_NOT_WRITABLE 0x02u

/* Item handed to the host's tag browser; size holds sizeof(BrowserItem). */
typedef struct BrowserItem {
    uint32_t size;
    uint32_t kind;
    uint32_t reserved1;
    const wchar_t* displayName;
    uint32_t reserved2;
    const wchar_t* description;
    uint32_t reserved3[3];
    const wchar_t* itemText; /* the name by which the tag is validated; empty for folders and elements */
    uint32_t reserved4;
    uint32_t access;
    uint32_t countOrIndex; /* element count of a block, or index of an element */
    uint32_t reserved5[4];
} BrowserItem;

#ifdef __cplusplus
static_assert(offsetof(IORequest, value) == 32, "request layout");
static_assert(offsetof(IORequest, status) == 36, "request layout");
static_assert(offsetof(IORequest, flags) == 44, "request layout");
static_assert(offsetof(IORequest, parseBlob) == 48, "request layout");
static_assert(offsetof(IORequest, device) == 56, "request layout");
static_assert(offsetof(IORequest, item) == 64, "request layout");
static_assert(sizeof(IORequest) == 72, "request layout");
static_assert(offsetof(TagParseRecord, tagFlags) == 11, "parse record layout");
static_assert(offsetof(TagParseRecord, parseBlob) == 15, "parse record layout");
static_assert(sizeof(TagParseRecord) == 23, "parse record layout");
#else
_Static_assert(sizeof(IORequest) == 72, "request layout");
_Static_assert(sizeof(TagParseRecord) == 23, "parse record layout");
#endif

#endif
