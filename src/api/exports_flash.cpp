// Flash read and write of the one area the library serves.
#include "flash/flash_area.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_ReadFlash(uint8_t *buffer, int32_t size) {
    return zmra::flash::ReadFlashArea(buffer, zmra::flash::kFlashArea, size);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_WriteFlash(const uint8_t *buffer, int32_t size) {
    return zmra::flash::WriteFlashArea(buffer, zmra::flash::kFlashArea, size);
}
