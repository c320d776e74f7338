/*
 * Maps each register space to the XuRequest that describes it and leaves the transfer itself to
 * XuSetRegister and XuGetRegister. ASIC and firmware requests are compile-time constants shared by
 * all calls, while a sensor request is built on the stack per call, because its slave address and
 * bus vary. No state is kept between calls.
 */
#include "xu/register_channels.h"

#include "xu/xu_transfer.h"

namespace zmra::xu {

namespace {

// The request template of each register space; fields not named are zero.
constexpr XuRequest Template(XuMode mode, int32_t addr16) {
    XuRequest request;
    request.mode = mode;
    request.addr16 = addr16;
    return request;
}

constexpr XuRequest kAsicRequest = Template(kModeAsic, 1);
constexpr XuRequest kFirmwareRequest = Template(kModeFirmware, 0);

// Takes a reference, so callers must rule out a null model first. For the second entry of
// kSensorModels and bus 1, the request carries slaveId 0x42 and busSelect 1.
XuRequest SensorRequest(const SensorModel &sensor, uint8_t bus) {
    XuRequest request = Template(kModeSensor, 0);
    request.slaveId = sensor.busAddress;
    request.busSelect = bus;
    return request;
}

}  // namespace

HRESULT WriteAsicReg(IBaseFilter *device, uint16_t address, uint16_t value) {
    return XuSetRegister(device, &kAsicRequest, address, value);
}
HRESULT ReadAsicReg(IBaseFilter *device, uint16_t address, uint16_t *value) {
    return XuGetRegister(device, &kAsicRequest, address, value);
}
HRESULT WriteFwReg(IBaseFilter *device, uint16_t address, uint16_t value) {
    return XuSetRegister(device, &kFirmwareRequest, address, value);
}
HRESULT ReadFwReg(IBaseFilter *device, uint16_t address, uint16_t *value) {
    return XuGetRegister(device, &kFirmwareRequest, address, value);
}

HRESULT WriteSensorReg(IBaseFilter *device, const SensorModel *sensor, uint16_t address,
                       uint16_t value, uint8_t bus) {
    if (sensor == nullptr) return E_FAIL;
    const XuRequest request = SensorRequest(*sensor, bus);
    return XuSetRegister(device, &request, address, value);
}

HRESULT ReadSensorReg(IBaseFilter *device, const SensorModel *sensor, uint16_t address,
                      uint16_t *value, uint8_t bus) {
    // Checked before SensorRequest dereferences it; `*value` stays untouched, so callers must test
    // the HRESULT before using it.
    if (sensor == nullptr) return E_FAIL;
    const XuRequest request = SensorRequest(*sensor, bus);
    return XuGetRegister(device, &request, address, value);
}

}  // namespace zmra::xu
