/* Exported entry points of the driver library. */
#ifndef ZOLAN_DRIVER_H
#define ZOLAN_DRIVER_H

#include <stdint.h>

#include "../hv.h"
#include "interfaces.h"
#include "records.h"
#include "status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZOLAN_BUILDING_DRIVER)
/* When the driver itself is built, the entry points get default visibility so they stay exported
   even if other symbols are hidden; hosts that include this header see an empty macro. */
#define ZOLAN_EXPORT __attribute__((visibility("default")))
#else
#define ZOLAN_EXPORT
#endif

/* The drv functions return int16_t where the matching IIODriverInstance operations return int32_t,
   and StartComm and StopComm take the same four words a, b, c, d as there. */
ZOLAN_EXPORT const char* drvGetDriverName(void);
ZOLAN_EXPORT uint32_t drvGetCaps(void);
ZOLAN_EXPORT void drvSetSettingsHandle(HVALUE settings);
ZOLAN_EXPORT int16_t drvDriverDialog(void* parent);
ZOLAN_EXPORT int16_t drvStartComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
ZOLAN_EXPORT int16_t drvStopComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
ZOLAN_EXPORT int16_t drvIO(IORequest* request, HVALUE value);
ZOLAN_EXPORT int16_t drvGetStatus(const char* name, HVALUE value);
ZOLAN_EXPORT int16_t drvSetStatus(const char* name, HVALUE value);
ZOLAN_EXPORT int16_t drvGetDriverObject(IIODriverInstance** out);
ZOLAN_EXPORT int32_t drvCreateDriverInstance(IUnknown* hostServices, IIODriverInstance** out);
ZOLAN_EXPORT uint32_t ZolanLibGetVersion(void);
ZOLAN_EXPORT uint32_t ZolanLib_v2_0_29(void);
ZOLAN_EXPORT uint32_t ZolanLibGetVersionFull(void);

#ifdef __cplusplus
}
#endif

#endif
