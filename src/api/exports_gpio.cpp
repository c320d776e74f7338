// The two general-purpose I/O pins.
#include "controls/gpio.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetGPIOValue(int32_t pin, uint8_t *value) {
    return zmra::controls::ReadGpioPin(pin, value);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetGPIOValue(int32_t pin, int32_t value) {
    return zmra::controls::WriteGpioPin(pin, value);
}
