// What the camera's firmware does on its own once a frame: automatic
// exposure and white balance, once the host has switched them on (the
// switches read on at power-on, but the loops wait for the host), move the
// sensor's exposure registers and the colour gains toward their targets;
// the accelerometer's readings follow the tilt knob and, with the drift
// knob on, drift a little.
//
// It reads the same registers the wire writes, in its own terms (the sensor
// register maps and gain code below are this camera's, not the library's).
// Nothing here runs unless a frame is rendered or the clock or the tilt is
// driven, so a camera that never streams holds exactly what it was given.
#pragma once

#include "sim_register_files.h"
#include "sim_scene.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zmra::sim {

struct LiveFirmware {
    uint8_t fittedSensor = 0x60;  // the bus address of the sensor model fitted on the first bus
    uint64_t frames = 0;          // frames rendered
    uint32_t random = 1;          // the drift's generator state (the seed)
    bool drifting = false;        // the drift knob: off at power-on
    double drift[3] = {0, 0, 0};  // accelerometer drift, in counts
    double pitch = 0, roll = 0;   // the tilt knob, in degrees
    int64_t clockRemainderUs = 0; // AdvanceClock time not yet a whole frame
    // The readings the accelerometer registers held when the firmware first
    // touched them: drift and tilt are added to these.
    std::optional<std::array<int, 3>> restingReadings;
};

// The interval the firmware's loop runs at: 30 frames a second.
constexpr int64_t kFrameIntervalUs = 33333;

// The sensor and colour settings as the registers hold them now.
SensorSettings ReadSensorSettings(const RegisterFiles &registers, uint8_t fittedSensor);

// One frame's work after a frame with these statistics was taken.
void RunFirmwareFrame(RegisterFiles &registers, LiveFirmware &live, const FrameStatistics &frame);

// Time passing without frames: only the accelerometer moves.
void AdvanceFirmwareClock(RegisterFiles &registers, LiveFirmware &live, int64_t microseconds);

// The tilt knob: the camera turned by `pitch` and `roll` degrees from level.
void TiltCamera(RegisterFiles &registers, LiveFirmware &live, double pitch, double roll);

// The targets the automatic loops settle on.
constexpr double kAeTargetLuma = 118.0;
constexpr double kAeDeadBand = 3.0;

}  // namespace zmra::sim
