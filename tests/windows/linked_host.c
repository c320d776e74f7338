/* A host linked with the shipped import library and header, calling the
 * functions by their declarations. */
#include "zMRAEAWBCtrl.h"

#include <stdio.h>

int main(void) {
    int32_t count = -1;
    if (zMRAEAWB_EnumDevice(NULL) != ZMRA_ERR_BAD_ARGUMENT) return 2;
    if (zMRAEAWB_EnumDevice(&count) != ZMRA_OK) return 3;
    if (zMRAEAWB_SelectDevice(count) != ZMRA_ERR_BAD_INDEX) return 4;
    if (zMRAEAWB_SetSensorType(1) != ZMRA_OK) return 5;
    printf("linked host: %d camera(s)\n", (int)count);
    return 0;
}
