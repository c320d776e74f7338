// The six register channels the controls are built on. Each has an inner
// form that takes the device, and an entry point that addresses the camera
// selected at the moment of the call. All return the transfer's HRESULT.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::xu {

// Controller registers: 16-bit address, one byte each (reads yield 0-255).
HRESULT WriteAsicReg(IBaseFilter *device, uint16_t address, uint16_t value);
HRESULT ReadAsicReg(IBaseFilter *device, uint16_t address, uint16_t *value);
// Firmware registers: 8-bit address (the low byte is used); reads yield 16
// bits, of which callers use the low byte.
HRESULT WriteFwReg(IBaseFilter *device, uint16_t address, uint16_t value);
HRESULT ReadFwReg(IBaseFilter *device, uint16_t address, uint16_t *value);
// Sensor registers over the sensor bus at `slaveId`; `sensorSelect` picks
// the bus (0 first, 1 second, 2 both).
HRESULT WriteSensorReg(IBaseFilter *device, uint8_t slaveId, uint16_t address, uint16_t value,
                       uint8_t sensorSelect);
HRESULT ReadSensorReg(IBaseFilter *device, uint8_t slaveId, uint16_t address, uint16_t *value,
                      uint8_t sensorSelect);

// Entry points on the selected camera.
HRESULT WriteAsicReg(uint16_t address, uint16_t value);
HRESULT ReadAsicReg(uint16_t address, uint16_t *value);
HRESULT WriteFwReg(uint16_t address, uint16_t value);
HRESULT ReadFwReg(uint16_t address, uint16_t *value);
// These read the sensor type first: 0 addresses bus address 0x60, 1 0x42;
// any other type fails with E_FAIL before any transfer, leaving the value
// as it was.
HRESULT WriteSensorReg(uint16_t address, uint16_t value, uint8_t sensorSelect);
HRESULT ReadSensorReg(uint16_t address, uint16_t *value, uint8_t sensorSelect);

}  // namespace zmra::xu
