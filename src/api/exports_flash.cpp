// Flash read and write of the one area the library serves.
#include "api/module_state.h"
#include "flash/flash_area.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;
using zmra::flash::kFlashArea;

extern "C" int32_t ZMRA_CALL zMRAEAWB_ReadFlash(uint8_t *buffer, int32_t size) {
    return zmra::flash::ReadFlashArea(ModuleCall().Device(), buffer, kFlashArea, size);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_WriteFlash(const uint8_t *buffer, int32_t size) {
    return zmra::flash::WriteFlashArea(ModuleCall().Device(), buffer, kFlashArea, size);
}
