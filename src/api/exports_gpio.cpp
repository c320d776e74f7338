// The two general-purpose I/O pins.
#include "api/module_state.h"
#include "controls/gpio.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;

// Both pin functions pass the module's device and the caller's pin number on as given; nothing is
// range-checked at this level.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetGPIOValue(int32_t pin, uint8_t *value) {
    return zmra::controls::ReadGpioPin(ModuleCall().Device(), pin, value);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SetGPIOValue(int32_t pin, int32_t value) {
    return zmra::controls::WriteGpioPin(ModuleCall().Device(), pin, value);
}
