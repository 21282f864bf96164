/* The driver object's interfaces and the host-side interfaces it calls.
 *
 * Each interface is an abstract class whose virtual operations stand in their fixed order,
 * the first three being QueryInterface, AddRef and Release; interfaces have no virtual
 * destructor, so their tables hold exactly these operations. C code sees opaque types. */
#ifndef ZOLAN_INTERFACES_H
#define ZOLAN_INTERFACES_H

#include <stdint.h>
#include <wchar.h>

#include "../hv.h"
#include "guid.h"
#include "records.h"

#ifdef __cplusplus

/* These classes are declared only, so the driver operations can take or return pointers to them
   without this header depending on their definitions. */
class CIOHost;
class CConfigData;
class CIOPropertyPage;

/* Every interface's table begins with these three slots, so any interface pointer can be used as
   an IUnknown. In the implementations shown here, QueryInterface writes the interface to out and
   returns a status from status.h, and Release returns the count that is left. */
struct IUnknown {
    virtual int32_t QueryInterface(const ZGUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

/* What the driver learned while validating a tag; handed back in later requests. */
struct IIOParseBlob : IUnknown {};

/* Host side: the linear areas of normalised addresses. GetArea finds or allocates the area
 * of a key with a maximum size; GetAreaKey gives back the key of an area. */
struct IIOAreaRegistry : IUnknown {
    /* key points to keySize bytes that identify the area, and the area number comes back through
       area. GetAreaKey writes the key of an area number into a caller buffer of keySize bytes. */
    virtual int32_t GetArea(const void* key, uint32_t keySize, uint32_t maxSize, uint32_t* area) = 0;
    virtual int32_t GetAreaKey(uint32_t area, void* key, uint32_t keySize) = 0;
};

/* Host side: the tag browser; AddItem gives the browser of the new item's children. */
struct IIOTagBrowser : IUnknown {
    virtual int32_t AddItem(const BrowserItem* item, IIOTagBrowser** child) = 0;
};

/* Host side: receives scan callbacks. */
struct IIOAdviseCallback : IUnknown {
    /* callbackNumber is the same kind of number that IIOAdviseTag::Start, Stop and SetScan take,
       and status uses the codes of status.h. */
    virtual int32_t OnValue(uint32_t callbackNumber, HVALUE value, int32_t status) = 0;
};

/* Maps service identifiers to objects, so that drivers in one process can share them. */
struct IIOServiceProvider : IUnknown {
    /* In CIOServiceProvider, QueryService finds the object by service and then asks it for iid.
       RegisterService replaces any earlier entry for that service, and RevokeService removes one. */
    virtual int32_t QueryService(const ZGUID& service, const ZGUID& iid, void** out) = 0;
    virtual int32_t RegisterService(const ZGUID& service, IUnknown* object) = 0;
    virtual int32_t RevokeService(const ZGUID& service) = 0;
};

/* The slot numbers in the trailing comments count from QueryInterface as 0. This order must stay
   the same as in IIODriverInstanceVtbl below, because C hosts call through that table and any
   moved or added operation would shift every later slot. */
struct IIODriverInstance : IUnknown {
    virtual const char* GetDriverName() = 0;                                       /* 3 */
    virtual int32_t SetSettingsHandle(HVALUE settings) = 0;                        /* 4 */
    virtual int32_t DriverDialog(void* parent) = 0;                                /* 5 */
    virtual uint32_t GetCaps() = 0;                                                /* 6 */
    virtual int32_t StartComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0; /* 7 */
    virtual int32_t StopComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;  /* 8 */
    virtual int32_t IO(IORequest* request, HVALUE value) = 0;                      /* 9 */
    virtual int32_t GetStatus(const char* name, HVALUE value) = 0;                 /* 10 */
    virtual int32_t SetStatus(const char* name, HVALUE value) = 0;                 /* 11 */
    virtual int32_t Shutdown() = 0;                                                /* 12 */
    /* The driver's hooks. */
    virtual int32_t NormalizeAddress(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) = 0; /* 13 */
    virtual int32_t UnnormalizeAddress(uint32_t address, uint32_t area, IIOAreaRegistry* areas,
                                       TagParseRecord* record) = 0; /* 14 */
    /* The two cast hooks have identical parameter lists, and source and destination are separate
       value handles. */
    virtual int32_t CastAfterReadHook(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                      HVALUE destination) = 0; /* 15 */
    virtual int32_t CastBeforeWriteHook(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                        HVALUE destination) = 0;                                          /* 16 */
    virtual int32_t CanAdvise(IORequest* request) = 0;                                                    /* 17 */
    /* CIOHost, CConfigData and CIOPropertyPage appear only as pointers, which C hosts can hold but
       cannot use. */
    virtual CIOHost* CreateHost(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;                      /* 18 */
    virtual void AddDefaultParameters(CConfigData* store) = 0;                                            /* 19 */
    virtual CIOPropertyPage* GetPropertyPage(CConfigData* store, uint32_t index) = 0;                     /* 20 */
    /* device and item are wide strings, like IORequest's fields of the same names. The result goes
       into a packed TagParseRecord whose parseBlob is a counted reference or null. */
    virtual int32_t ParseTagName(const wchar_t* device, const wchar_t* item, TagParseRecord* record) = 0; /* 21 */
    virtual int32_t ValidateAddress(TagParseRecord* record) = 0;                                          /* 22 */
    virtual int32_t ImportDriverTags(IIOTagBrowser* browser) = 0;                                         /* 23 */
};

/* The operations of these four interfaces have the same parameter lists as driver hooks: Validate
   matches ParseTagName, ImportTags matches ImportDriverTags, and Normalize, Unnormalize and the
   two casts match slots 13 to 16. */
struct IIOParseTag : IUnknown {
    virtual int32_t Validate(const wchar_t* device, const wchar_t* item, TagParseRecord* record) = 0;
};

struct IIOImportTags : IUnknown {
    virtual int32_t ImportTags(IIOTagBrowser* browser) = 0;
};

struct IIONormalizeAddress : IUnknown {
    virtual int32_t Normalize(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) = 0;
    virtual int32_t Unnormalize(uint32_t address, uint32_t area, IIOAreaRegistry* areas, TagParseRecord* record) = 0;
    virtual int32_t CastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                  HVALUE destination) = 0;
    virtual int32_t CastBeforeWrite(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                    HVALUE destination) = 0;
};

struct IIOAdviseTag : IUnknown {
    /* Start takes a request, a callback and a callbackNumber. Stop and SetScan identify the scan
       only by that number, and SetScan gives its period in milliseconds. */
    virtual int32_t Start(IORequest* request, IIOAdviseCallback* callback, uint32_t callbackNumber) = 0;
    virtual int32_t Stop(uint32_t callbackNumber) = 0;
    virtual int32_t SetScan(uint32_t callbackNumber, uint32_t milliseconds) = 0;
};

#else /* C */

/* C hosts call the operations through the table, passing the object first:
 *     driver->vtbl->GetCaps(driver);
 * Interfaces other than IIODriverInstance are reached as IUnknown (QueryInterface,
 * AddRef, Release) from C. */
typedef struct IUnknown IUnknown;
/* These types are opaque in C: only pointers to them are passed, and only IUnknown and
   IIODriverInstance get tables here. */
typedef struct IIODriverInstance IIODriverInstance;
typedef struct IIOParseTag IIOParseTag;
typedef struct IIOImportTags IIOImportTags;
typedef struct IIONormalizeAddress IIONormalizeAddress;
typedef struct IIOAdviseTag IIOAdviseTag;
typedef struct IIOServiceProvider IIOServiceProvider;
typedef struct IIOTagBrowser IIOTagBrowser;
typedef struct IIOAreaRegistry IIOAreaRegistry;
typedef struct IIOAdviseCallback IIOAdviseCallback;
typedef struct CIOHost CIOHost;
typedef struct CConfigData CConfigData;
typedef struct CIOPropertyPage CIOPropertyPage;

/* self is untyped so this table fits every interface. Its three entries come in the same order as
   the first three of IIODriverInstanceVtbl, so a driver pointer can be passed where an IUnknown is
   expected. */
typedef struct IUnknownVtbl {
    int32_t (*QueryInterface)(void* self, const ZGUID* iid, void** out);
    uint32_t (*AddRef)(void* self);
    uint32_t (*Release)(void* self);
} IUnknownVtbl;

/* The table pointer is the only member, matching the start of a C++ object of these interfaces,
   where the table pointer comes first. */
struct IUnknown {
    const IUnknownVtbl* vtbl;
};

/* The entries follow the exact order of the C++ declarations and pass the object explicitly as
   self, which is how the 64-bit Linux ABI that records.h targets passes this to a member function. */
typedef struct IIODriverInstanceVtbl {
    int32_t (*QueryInterface)(IIODriverInstance* self, const ZGUID* iid, void** out);
    uint32_t (*AddRef)(IIODriverInstance* self);
    uint32_t (*Release)(IIODriverInstance* self);
    const char* (*GetDriverName)(IIODriverInstance* self);
    int32_t (*SetSettingsHandle)(IIODriverInstance* self, HVALUE settings);
    int32_t (*DriverDialog)(IIODriverInstance* self, void* parent);
    uint32_t (*GetCaps)(IIODriverInstance* self);
    int32_t (*StartComm)(IIODriverInstance* self, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    int32_t (*StopComm)(IIODriverInstance* self, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    int32_t (*IO)(IIODriverInstance* self, IORequest* request, HVALUE value);
    int32_t (*GetStatus)(IIODriverInstance* self, const char* name, HVALUE value);
    int32_t (*SetStatus)(IIODriverInstance* self, const char* name, HVALUE value);
    int32_t (*Shutdown)(IIODriverInstance* self);
    int32_t (*NormalizeAddress)(IIODriverInstance* self, IORequest* request, IIOAreaRegistry* areas,
                                NormalizeResult* result);
    int32_t (*UnnormalizeAddress)(IIODriverInstance* self, uint32_t address, uint32_t area, IIOAreaRegistry* areas,
                                  TagParseRecord* record);
    int32_t (*CastAfterReadHook)(IIODriverInstance* self, HVALUE source, uint32_t size, uint32_t count,
                                 uint32_t castCode, HVALUE destination);
    int32_t (*CastBeforeWriteHook)(IIODriverInstance* self, HVALUE source, uint32_t size, uint32_t count,
                                   uint32_t castCode, HVALUE destination);
    int32_t (*CanAdvise)(IIODriverInstance* self, IORequest* request);
    CIOHost* (*CreateHost)(IIODriverInstance* self, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void (*AddDefaultParameters)(IIODriverInstance* self, CConfigData* store);
    CIOPropertyPage* (*GetPropertyPage)(IIODriverInstance* self, CConfigData* store, uint32_t index);
    int32_t (*ParseTagName)(IIODriverInstance* self, const wchar_t* device, const wchar_t* item,
                            TagParseRecord* record);
    int32_t (*ValidateAddress)(IIODriverInstance* self, TagParseRecord* record);
    int32_t (*ImportDriverTags)(IIODriverInstance* self, IIOTagBrowser* browser);
} IIODriverInstanceVtbl;

struct IIODriverInstance {
    const IIODriverInstanceVtbl* vtbl;
};

#endif

#endif
