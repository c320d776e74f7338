#include "xu/register_channels.h"

#include "api/module_state.h"
#include "xu/xu_transfer.h"

namespace zmra::xu {

namespace {

XuRequest ControllerTemplate() {
    XuRequest request;
    request.mode = kModeController;
    request.addr16 = 1;
    return request;
}

XuRequest FirmwareTemplate() {
    XuRequest request;
    request.mode = kModeFirmware;
    return request;
}

XuRequest SensorTemplate(uint8_t slaveId, uint8_t sensorSelect) {
    XuRequest request;
    request.mode = kModeSensor;
    request.slaveId = slaveId;
    request.busSelect = sensorSelect;
    return request;
}

// The bus address of the image sensor, by sensor type; false for a type
// the library cannot address.
bool SensorSlaveId(int32_t sensorType, uint8_t &slaveId) {
    switch (sensorType) {
    case 0: slaveId = 0x60; return true;
    case 1: slaveId = 0x42; return true;
    default: return false;
    }
}

IBaseFilter *Selected() { return Module().selectedDevice; }

}  // namespace

HRESULT WriteAsicReg(IBaseFilter *device, uint16_t address, uint16_t value) {
    const XuRequest request = ControllerTemplate();
    return XuSetRegister(device, &request, address, value);
}

HRESULT ReadAsicReg(IBaseFilter *device, uint16_t address, uint16_t *value) {
    const XuRequest request = ControllerTemplate();
    return XuGetRegister(device, &request, address, value);
}

HRESULT WriteFwReg(IBaseFilter *device, uint16_t address, uint16_t value) {
    const XuRequest request = FirmwareTemplate();
    return XuSetRegister(device, &request, address, value);
}

HRESULT ReadFwReg(IBaseFilter *device, uint16_t address, uint16_t *value) {
    const XuRequest request = FirmwareTemplate();
    return XuGetRegister(device, &request, address, value);
}

HRESULT WriteSensorReg(IBaseFilter *device, uint8_t slaveId, uint16_t address, uint16_t value,
                       uint8_t sensorSelect) {
    const XuRequest request = SensorTemplate(slaveId, sensorSelect);
    return XuSetRegister(device, &request, address, value);
}

HRESULT ReadSensorReg(IBaseFilter *device, uint8_t slaveId, uint16_t address, uint16_t *value,
                      uint8_t sensorSelect) {
    const XuRequest request = SensorTemplate(slaveId, sensorSelect);
    return XuGetRegister(device, &request, address, value);
}

HRESULT WriteAsicReg(uint16_t address, uint16_t value) { return WriteAsicReg(Selected(), address, value); }
HRESULT ReadAsicReg(uint16_t address, uint16_t *value) { return ReadAsicReg(Selected(), address, value); }
HRESULT WriteFwReg(uint16_t address, uint16_t value) { return WriteFwReg(Selected(), address, value); }
HRESULT ReadFwReg(uint16_t address, uint16_t *value) { return ReadFwReg(Selected(), address, value); }

HRESULT WriteSensorReg(uint16_t address, uint16_t value, uint8_t sensorSelect) {
    uint8_t slaveId = 0;
    if (!SensorSlaveId(Module().sensorType, slaveId)) return E_FAIL;
    return WriteSensorReg(Selected(), slaveId, address, value, sensorSelect);
}

HRESULT ReadSensorReg(uint16_t address, uint16_t *value, uint8_t sensorSelect) {
    uint8_t slaveId = 0;
    if (!SensorSlaveId(Module().sensorType, slaveId)) return E_FAIL;
    return ReadSensorReg(Selected(), slaveId, address, value, sensorSelect);
}

}  // namespace zmra::xu
