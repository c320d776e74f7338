// The six register channels the controls are built on. Each takes the
// camera it addresses (null: no camera selected, the channel fails with
// E_FAIL without traffic) and returns the transfer's HRESULT.
#pragma once

#include "platform/platform.h"
#include "xu/sensor_models.h"

#include <cstdint>

namespace zmra::xu {

// Controller (ASIC) registers: 16-bit address, one byte each (reads yield
// 0-255).
HRESULT WriteAsicReg(IBaseFilter *device, uint16_t address, uint16_t value);
HRESULT ReadAsicReg(IBaseFilter *device, uint16_t address, uint16_t *value);
// Firmware registers: 8-bit address (the low byte is used); reads yield 16
// bits, of which callers use the low byte.
HRESULT WriteFwReg(IBaseFilter *device, uint16_t address, uint16_t value);
HRESULT ReadFwReg(IBaseFilter *device, uint16_t address, uint16_t *value);
// Sensor registers over the sensor bus, at the bus address of `sensor`;
// `bus` is SensorBus() of the caller's selection. A null `sensor` (a sensor
// type the library cannot address) fails with E_FAIL before any transfer,
// leaving the value as it was.
HRESULT WriteSensorReg(IBaseFilter *device, const SensorModel *sensor, uint16_t address,
                       uint16_t value, uint8_t bus);
HRESULT ReadSensorReg(IBaseFilter *device, const SensorModel *sensor, uint16_t address,
                      uint16_t *value, uint8_t bus);

}  // namespace zmra::xu
