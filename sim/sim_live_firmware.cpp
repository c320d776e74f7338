#include "sim_live_firmware.h"

#include <algorithm>
#include <cmath>

namespace zmra::sim {
namespace {

// The firmware's parameters that switch its loops (page 0 of each window).
constexpr uint8_t kAeSwitch = 0x23;
constexpr uint8_t kAwbSwitch = 0x0C;

// Exposure lines: high and low register, by sensor model. Both models keep
// their gain code in register 0x00.
struct SensorMap {
    uint8_t slaveId;
    uint16_t exposureHigh;
    uint16_t exposureLow;
};
constexpr SensorMap kSensorMaps[] = {{0x60, 0x02, 0x01}, {0x42, 0x0F, 0x10}};
constexpr uint16_t kGainRegister = 0x00;
constexpr int kFirstBus = 0;

// Colour-gain blocks: red, green, green again, blue, in 1/64 steps.
constexpr uint16_t kColourBlocks[] = {0xF1CC, 0xF28C};
constexpr double kColourUnit = 64.0;

// The accelerometer: three readings of 10 bits, high register bits 9..2,
// bits 7..6 of the low register bits 1..0.
constexpr uint8_t kAccelerometerFirst = 0x80;
constexpr double kCountsPerG = 256.0;
constexpr double kPi = 3.14159265358979323846;

// How fast the loops move: a step a frame by at most these factors, so
// that they settle in well under a second and never oscillate.
constexpr double kAeLargestStep = 1.25;
constexpr double kAwbDeadBand = 0.015;
constexpr double kAwbLargestStep = 1.10;
constexpr uint16_t kLongestExposure = 4000;  // lines: the sensor's frame length
constexpr int kSmallestColourCode = 16;
constexpr int kLargestColourCode = 255;

// Drift: a slow random walk that keeps coming back to rest.
constexpr double kDriftStep = 0.35;
constexpr double kDriftReturn = 0.998;

const SensorMap &MapOf(uint8_t slaveId) {
    for (const SensorMap &map : kSensorMaps)
        if (map.slaveId == slaveId) return map;
    return kSensorMaps[0];
}

// A loop runs once the host has switched it on over the wire. At power-on
// the switches read on, but the loops wait for the host's word, so that a
// camera that is only read and set by hand holds what it was given.
bool Switched(const FirmwareRegisters &firmware, uint8_t window, uint8_t number) {
    const std::vector<uint8_t> bytes = firmware.Parameter(window, number);
    return !bytes.empty() && bytes[0] == 1 && firmware.ParameterWritten(window, number);
}

double GainFactor(uint16_t code) {
    double gain = 1.0 + (code & 0x0F) / 16.0;
    for (uint16_t bit = 0x10; bit <= 0x80; bit <<= 1)
        if (code & bit) gain *= 2;
    return gain;
}

uint16_t ExposureLines(const RegisterFiles &registers, const SensorMap &map) {
    const uint16_t high = registers.sensors.Read(kFirstBus, map.slaveId, map.exposureHigh) & 0xFF;
    const uint16_t low = registers.sensors.Read(kFirstBus, map.slaveId, map.exposureLow) & 0xFF;
    return static_cast<uint16_t>(high << 8 | low);
}

void WriteExposureLines(RegisterFiles &registers, const SensorMap &map, uint16_t lines) {
    registers.sensors.Write(kFirstBus, map.slaveId, map.exposureHigh, lines >> 8);
    registers.sensors.Write(kFirstBus, map.slaveId, map.exposureLow, lines & 0xFF);
}

void RunAutoExposure(RegisterFiles &registers, uint8_t fittedSensor, const FrameStatistics &frame) {
    const double error = kAeTargetLuma - frame.meanLuma;
    if (std::fabs(error) <= kAeDeadBand) return;
    const SensorMap &map = MapOf(fittedSensor);
    const double lines = std::max<double>(1, ExposureLines(registers, map));
    const double wanted = frame.meanLuma < 1 ? kAeLargestStep : kAeTargetLuma / frame.meanLuma;
    const double step = std::clamp(std::sqrt(wanted), 1 / kAeLargestStep, kAeLargestStep);
    double next = std::round(lines * step);
    // A step too small to change a whole line still moves by one.
    if (next == lines) next += error > 0 ? 1 : -1;
    WriteExposureLines(registers, map, static_cast<uint16_t>(std::clamp<double>(next, 1, kLongestExposure)));
}

int MoveColourCode(int code, double ratio) {
    const double step = std::clamp(std::sqrt(ratio), 1 / kAwbLargestStep, kAwbLargestStep);
    return std::clamp(static_cast<int>(std::lround(code * step)), kSmallestColourCode, kLargestColourCode);
}

// Grey world: the firmware turns red and blue until the frame's means match green.
void RunAutoWhiteBalance(RegisterFiles &registers, const FrameStatistics &frame) {
    if (frame.meanRed < 1 || frame.meanBlue < 1 || frame.meanGreen < 1) return;
    const double redRatio = frame.meanGreen / frame.meanRed;
    const double blueRatio = frame.meanGreen / frame.meanBlue;
    ControllerRegisters &controller = registers.controller;
    const int red = controller.Read(kColourBlocks[0]);
    const int blue = controller.Read(static_cast<uint16_t>(kColourBlocks[0] + 3));
    const int nextRed = std::fabs(redRatio - 1) > kAwbDeadBand ? MoveColourCode(red, redRatio) : red;
    const int nextBlue = std::fabs(blueRatio - 1) > kAwbDeadBand ? MoveColourCode(blue, blueRatio) : blue;
    if (nextRed == red && nextBlue == blue) return;
    for (uint16_t block : kColourBlocks) {
        controller.Write(block, static_cast<uint8_t>(nextRed));
        controller.Write(static_cast<uint16_t>(block + 3), static_cast<uint8_t>(nextBlue));
    }
}

int ReadReading(const FirmwareRegisters &firmware, int index) {
    const auto high = static_cast<uint8_t>(kAccelerometerFirst + 2 * index);
    int n = firmware.Read(high) * 4 | (firmware.Read(static_cast<uint8_t>(high + 1)) >> 6);
    if (n & 0x200) n -= 0x400;
    return n;
}

// Keeps the low register's six unused bits as they are.
void WriteReading(FirmwareRegisters &firmware, int index, int reading) {
    const auto high = static_cast<uint8_t>(kAccelerometerFirst + 2 * index);
    const auto low = static_cast<uint8_t>(high + 1);
    const unsigned bits = static_cast<unsigned>(std::clamp(reading, -512, 511)) & 0x3FFu;
    firmware.Write(high, static_cast<uint8_t>(bits >> 2));
    firmware.Write(low, static_cast<uint8_t>(((bits & 0x3u) << 6) | (firmware.Read(low) & 0x3Fu)));
}

// xorshift32: the same seed gives the same drift on every machine.
double NextUniform(uint32_t &state) {
    if (state == 0) state = 1;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 4294967296.0 - 0.5;
}

void DriftOneFrame(LiveFirmware &live) {
    for (double &axis : live.drift) axis = axis * kDriftReturn + NextUniform(live.random) * kDriftStep;
}

// Gravity as the accelerometer sees it, less what it sees lying level.
std::array<double, 3> TiltOffset(double pitch, double roll) {
    const double p = pitch * kPi / 180, r = roll * kPi / 180;
    return {kCountsPerG * std::sin(p), kCountsPerG * std::sin(r) * std::cos(p),
            kCountsPerG * (std::cos(r) * std::cos(p) - 1)};
}

void StoreReadings(RegisterFiles &registers, LiveFirmware &live) {
    FirmwareRegisters &firmware = registers.firmware;
    if (!live.restingReadings) {
        live.restingReadings = std::array<int, 3>{ReadReading(firmware, 0), ReadReading(firmware, 1),
                                                  ReadReading(firmware, 2)};
    }
    const std::array<double, 3> tilt = TiltOffset(live.pitch, live.roll);
    for (int axis = 0; axis < 3; ++axis) {
        const double value = (*live.restingReadings)[axis] + live.drift[axis] + tilt[axis];
        WriteReading(firmware, axis, static_cast<int>(std::lround(value)));
    }
}

}  // namespace

SensorSettings ReadSensorSettings(const RegisterFiles &registers, uint8_t fittedSensor) {
    const SensorMap &map = MapOf(fittedSensor);
    SensorSettings settings;
    settings.exposureLines = ExposureLines(registers, map);
    settings.gain = GainFactor(registers.sensors.Read(kFirstBus, map.slaveId, kGainRegister) & 0xFF);
    const ControllerRegisters &controller = registers.controller;
    const uint16_t block = kColourBlocks[0];
    settings.red = controller.Read(block) / kColourUnit;
    settings.green = (controller.Read(block + 1) + controller.Read(block + 2)) / (2 * kColourUnit);
    settings.blue = controller.Read(block + 3) / kColourUnit;
    return settings;
}

void RunFirmwareFrame(RegisterFiles &registers, LiveFirmware &live, const FrameStatistics &frame) {
    ++live.frames;
    if (Switched(registers.firmware, FirmwareRegisters::kAeWindow, kAeSwitch))
        RunAutoExposure(registers, live.fittedSensor, frame);
    if (Switched(registers.firmware, FirmwareRegisters::kAwbWindow, kAwbSwitch))
        RunAutoWhiteBalance(registers, frame);
    if (!live.drifting) return;
    DriftOneFrame(live);
    StoreReadings(registers, live);
}

void AdvanceFirmwareClock(RegisterFiles &registers, LiveFirmware &live, int64_t microseconds) {
    constexpr int64_t kLongestAdvanceUs = 3600LL * 1000 * 1000;  // an hour at a time
    if (microseconds <= 0 || !live.drifting) return;
    live.clockRemainderUs += std::min(microseconds, kLongestAdvanceUs);
    bool moved = false;
    while (live.clockRemainderUs >= kFrameIntervalUs) {
        live.clockRemainderUs -= kFrameIntervalUs;
        DriftOneFrame(live);
        moved = true;
    }
    if (moved) StoreReadings(registers, live);
}

void TiltCamera(RegisterFiles &registers, LiveFirmware &live, double pitch, double roll) {
    live.pitch = std::isfinite(pitch) ? std::clamp(pitch, -90.0, 90.0) : 0;
    live.roll = std::isfinite(roll) ? std::clamp(roll, -180.0, 180.0) : 0;
    StoreReadings(registers, live);
}

}  // namespace zmra::sim
