/* The smallest host: built against an installed driver with pkg-config. */
#include <stdio.h>
#include <string.h>

#include <hv.h>
#include <zolan/zolan.h>

int main(void)
{
    /* The driver is handed an empty settings value to fill, and at least three entries must appear
       in it before the host accepts the driver. */
    HVALUE settings = hvCreate();
    drvSetSettingsHandle(settings);
    if (strcmp(drvGetDriverName(), "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)") != 0 || drvGetCaps() != 63 ||
        hvGetCount(settings) < 3) {
        fprintf(stderr, "unexpected answers from the installed driver\n");
        return 1;
    }
    /* The handle is taken back from the driver before the value is released, so the driver is
       never left holding a released value. */
    drvSetSettingsHandle(0);
    hvRelease(settings);
    printf("%s\n", drvGetDriverName());
    return 0;
}
