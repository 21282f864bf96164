/* A host written in C against the public headers. */
#include <stdio.h>
#include <string.h>

#include <hv.h>
#include <zolan/zolan.h>

/* Counts failed checks, so every check runs and main can report them all at once. */
static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* Exits with 0 only if every check passed. */
int main(void)
{
    IORequest request;
    IIODriverInstance* driver = NULL;
    HVALUE value = hvCreate();

    /* C has no value initialisation, so the record is zeroed before the fields are set. */
    memset(&request, 0, sizeof request);
    request.version = ZREQ_VERSION_CURRENT;
    request.service = ZSVC_READ_VALUE;
    check(strcmp(drvGetDriverName(), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)") == 0, "name");
    check(drvGetCaps() == 63, "caps");
    check(ZolanLibGetVersion() == 512 && ZolanLib_v2_0_29() == 512, "version");
    check(ZolanLibGetVersionFull() == 0x0200001D, "full version");
    /* Called before any start, the C export answers 1, while the same call through the object
       answers ZS_FALSE. */
    check(drvStopComm(0, 0, 0, 0) == 1, "stop before start");
    check(drvIO(&request, value) == -1, "IO before start");
    check(drvGetDriverObject(NULL) == -1, "null out pointer");
    check(drvCreateDriverInstance(NULL, &driver) == 1 && driver != NULL, "create instance");
    if (driver != NULL) {
        IIODriverInstance* again = NULL;
        const ZGUID parseTag = IID_IIOParseTag_INIT;
        IUnknown* parser = NULL;
        /* C has no virtual calls, so each operation goes through the vtbl member with the object
           passed explicitly. */
        check(driver->vtbl->GetCaps(driver) == 63, "caps through the table");
        check(driver->vtbl->IO(driver, &request, value) == ZE_NOT_STARTED, "IO through the table");
        check(driver->vtbl->QueryInterface(driver, &parseTag, (void**)&parser) == ZS_OK && parser != NULL, "query");
        if (parser != NULL)
            check(parser->vtbl->Release(parser) == 1, "shared count");
        /* The process-wide object is a different object from the created instance, and it is
           released at once. */
        check(drvGetDriverObject(&again) == 1 && again != driver, "process-wide object is another");
        if (again != NULL)
            again->vtbl->Release(again);
        check(driver->vtbl->Release(driver) == 0, "release");
    }
    /* Host and driver pass these records by pointer, so their sizes must match in C as well. */
    check(sizeof(IORequest) == 72 && sizeof(TagParseRecord) == 23, "record sizes");
    hvRelease(value);
    return failures == 0 ? 0 : 1;
}
