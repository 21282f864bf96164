/* Status codes: 32-bit, negative for failure, in the HRESULT convention. */
#ifndef ZOLAN_STATUS_H
#define ZOLAN_STATUS_H

#include <stdint.h>

#define ZS_OK ((int32_t)0)
#define ZS_FALSE ((int32_t)1)

#define ZE_NOTIMPL ((int32_t)0x80004001u)
#define ZE_NOINTERFACE ((int32_t)0x80004002u)
#define ZE_POINTER ((int32_t)0x80004003u)
#define ZE_FAIL ((int32_t)0x80004005u)
#define ZE_UNEXPECTED ((int32_t)0x8000FFFFu)
#define ZE_OUTOFMEMORY ((int32_t)0x8007000Eu)
#define ZE_INVALIDARG ((int32_t)0x80070057u)

/* A system error e (an errno value) as a status. */
#define ZE_FROM_ERRNO(e) ((int32_t)(0x80070000u | ((uint32_t)(e)&0xFFFFu)))

/* The library's own codes. */
#define ZE_TIMEOUT ((int32_t)0x8004E000u)            /* nothing arrived in time */
#define ZE_IO_TYPE_NONE ((int32_t)0x8004E001u)       /* "IO.Type" is "None" */
#define ZE_NOT_HANDLED ((int32_t)0x8004E002u)        /* the driver does not handle this address */
#define ZE_CAST_MISMATCH ((int32_t)0x8004E003u)      /* value or cast does not fit */
#define ZE_FORM_NOT_SUPPORTED ((int32_t)0x8004E004u) /* named tag or parse blob handed to IO */
#define ZE_RESERVED_ADDRESS ((int32_t)0x8004E008u)   /* N1 = -1 handed to the driver */
#define ZE_INVALID_ADDRESS ((int32_t)0x8004E009u)    /* address invalid for the driver */
#define ZE_NOT_STARTED ((int32_t)0x8004E010u)        /* communication not started */
#define ZS_FIRST_CONNECT ((int32_t)0x0004E00Fu)      /* still making the first connection */

#define Z_SUCCEEDED(s) ((int32_t)(s) >= 0)
#define Z_FAILED(s) ((int32_t)(s) < 0)

#endif
