#include "controls/gpio.h"

#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

namespace zmra::controls {

namespace {

// The value register of each pin, a controller register.
constexpr uint16_t kPin1Register = 0xF017;
constexpr uint16_t kPin2Register = 0xF019;

bool PinRegister(int32_t pin, uint16_t &address) {
    switch (pin) {
    case 1: address = kPin1Register; return true;
    case 2: address = kPin2Register; return true;
    default: return false;
    }
}

}  // namespace

int32_t ReadGpioPin(IBaseFilter *device, int32_t pin, uint8_t *value) {
    if (value == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    uint16_t address = 0;
    if (!PinRegister(pin, address)) return ZMRA_ERR_BAD_ARGUMENT;
    uint16_t read = 0xFFFF;
    const HRESULT hr = xu::ReadAsicReg(device, address, &read);
    // Stored on failure too: the host then sees 0xFF rather than stale data.
    *value = static_cast<uint8_t>(read & 0xFF);
    return FAILED(hr) ? ZMRA_ERR_READ : ZMRA_OK;
}

int32_t WriteGpioPin(IBaseFilter *device, int32_t pin, int32_t value) {
    uint16_t address = 0;
    if (!PinRegister(pin, address)) return ZMRA_ERR_BAD_ARGUMENT;
    const auto lowByte = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFu);
    return FAILED(xu::WriteAsicReg(device, address, lowByte)) ? ZMRA_ERR_WRITE : ZMRA_OK;
}

}  // namespace zmra::controls
