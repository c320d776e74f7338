// The image sensors the library can address, one entry per sensor type:
// where the sensor sits on the controller's sensor bus and which of its
// registers the controls use. Every sensor fact lives in this one table;
// code looks a sensor type up once and passes the entry down.
#pragma once

#include "platform/platform.h"
#include "zMRAEAWBCtrl.h"

#include <cstdint>
#include <iterator>

namespace zmra::xu {

// Where a sensor keeps its exposure. Each register holds one byte; pairs go
// high byte first.
struct ExposureRegisters {
    uint16_t linesHigh;
    uint16_t linesLow;
    uint16_t secondHigh;
    uint16_t secondLow;
    // The second pair takes the excess over the threshold rather than the
    // whole frame value.
    bool secondHoldsExcess;
};

struct SensorModel {
    uint8_t busAddress;  // the slave id of every transfer to this sensor
    ExposureRegisters exposure;
    uint16_t gainRegister;  // one GainCode byte
};

// Indexed by sensor type.
inline constexpr SensorModel kSensorModels[] = {
    {0x60, {0x02, 0x01, 0x23, 0x22, false}, 0x00},
    {0x42, {0x0F, 0x10, 0x2E, 0x2D, true}, 0x00},
};

// The entry of a supported sensor type, or null: every sensor function
// refuses the others.
inline const SensorModel *FindSensorModel(int32_t sensorType) {
    if (sensorType < 0 || sensorType >= static_cast<int32_t>(std::size(kSensorModels))) return nullptr;
    return &kSensorModels[sensorType];
}

// What a sensor function addresses: the camera (null: none selected) and
// the model of the module's sensor type (null: a type the library cannot
// address).
struct SensorCamera {
    IBaseFilter *device;
    const SensorModel *sensor;
};

// The bus selector the sensor channels send: the low 8 bits of the
// caller's sensor selection (ZMRA_SENSOR_FIRST, _SECOND or _BOTH; other
// values address neither sensor).
inline uint8_t SensorBus(int32_t sensorSelect) { return static_cast<uint8_t>(sensorSelect & 0xFF); }

}  // namespace zmra::xu
