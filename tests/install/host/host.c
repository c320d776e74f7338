/* A host built against an installed zMRAEAWBCtrl: lists the cameras and
 * reads the first one's exposure time. The install tests build it with
 * find_package and with pkg-config and run it with ZMRA_SIM=1; the Windows
 * suites build it with find_package against the unpacked SDK zip. */
#include <zMRAEAWBCtrl.h>

#include <stdio.h>

int main(void) {
    int32_t count = 0;
    int32_t result = zMRAEAWB_EnumDevice(&count);
    printf("headers %s (%d.%d.%d)\n", ZMRA_VERSION_STRING, ZMRA_VERSION_MAJOR, ZMRA_VERSION_MINOR,
           ZMRA_VERSION_PATCH);
    printf("EnumDevice: %d, %d camera(s)\n", (int)result, (int)count);
    if (result != ZMRA_OK) return 1;
    if (count < 1) return 0;
    printf("SelectDevice(0): %d\n", (int)zMRAEAWB_SelectDevice(0));
    float milliseconds = 0.0f;
    result = zMRAEAWB_GetExposureTime(0, &milliseconds);
    printf("GetExposureTime: %d\n", (int)result);
    return result == ZMRA_OK ? 0 : 1;
}
