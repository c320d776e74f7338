/*
 * Reads and sets a sensor's exposure time by combining firmware timing values with the sensor's
 * line-count registers. A get reads K and L, then the line count, and converts it to milliseconds.
 * A set also reads S, M and D, works out the line count and the second pair, and writes the two
 * pairs in that order. The values are read anew on each call. The sensor model supplies the
 * register addresses and decides which second value is written.
 */
#include "controls/exposure.h"

#include "controls/param_window.h"
#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>

namespace zmra::controls {

namespace {

constexpr uint16_t kMaxLines = 0xFFFF;

// K, refused when 0 before L is selected, then L.
int32_t ReadLineTiming(IBaseFilter *device, LineTiming &timing) {
    int32_t result = ReadFwParam(device, kAeParamWindow, kParamClockRate, 4, &timing.clockRate);
    if (result != ZMRA_OK) return result;
    // K is the divisor when lines become milliseconds. L is not checked here because only a set
    // divides by it; in a get, an L of 0 simply gives 0 ms.
    if (timing.clockRate == 0) return ZMRA_ERR_BAD_ARGUMENT;
    return ReadFwParam(device, kAeParamWindow, kParamLineLength, 2, &timing.lineLength);
}

// S, then M and D from one four-byte read (M the upper half).
int32_t ReadThresholdLines(IBaseFilter *device, ThresholdLines &threshold) {
    uint32_t base = 0;
    int32_t result = ReadFwParam(device, kAeParamWindow, kParamBaseLines, 2, &base);
    if (result != ZMRA_OK) return result;
    uint32_t margins = 0;
    result = ReadFwParam(device, kAeParamWindow, kParamLineMargins, 4, &margins);
    if (result != ZMRA_OK) return result;
    threshold.base = static_cast<uint16_t>(base);
    // For example, 0x00080014 splits into M = 8 and D = 20.
    threshold.margin = static_cast<uint16_t>(margins >> 16);
    threshold.extra = static_cast<uint16_t>(margins & 0xFFFFu);
    return ZMRA_OK;
}

// One sensor on one bus: where a register pair is read or written.
struct SensorTarget {
    // The model is held by reference, so callers test their sensor pointer for null before
    // building a target.
    IBaseFilter *device;
    const xu::SensorModel &sensor;
    uint8_t bus;
};

int32_t ReadSensorPair(const SensorTarget &target, uint16_t highRegister, uint16_t lowRegister,
                       uint16_t &value) {
    uint16_t high = 0;
    uint16_t low = 0;
    if (FAILED(xu::ReadSensorReg(target.device, &target.sensor, highRegister, &high, target.bus)))
        return ZMRA_ERR_READ;
    if (FAILED(xu::ReadSensorReg(target.device, &target.sensor, lowRegister, &low, target.bus)))
        return ZMRA_ERR_READ;
    // Each register supplies one byte: 0x01 and 0xF4 give 500 lines. `value` is left alone unless
    // both reads succeed.
    value = static_cast<uint16_t>(((high & 0xFFu) << 8) | (low & 0xFFu));
    return ZMRA_OK;
}

int32_t WriteSensorPair(const SensorTarget &target, uint16_t highRegister, uint16_t lowRegister,
                        uint16_t value) {
    const auto high = static_cast<uint16_t>(value >> 8);
    const auto low = static_cast<uint16_t>(value & 0xFFu);
    if (FAILED(xu::WriteSensorReg(target.device, &target.sensor, highRegister, high, target.bus)))
        return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteSensorReg(target.device, &target.sensor, lowRegister, low, target.bus)))
        return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

}  // namespace

float LinesToMilliseconds(uint16_t lines, const LineTiming &timing) {
    // At most 16 + 10 + 16 bits: exact as an integer and as a double.
    const uint64_t product = uint64_t{lines} * 1000u * timing.lineLength;
    return static_cast<float>(static_cast<double>(product) / static_cast<double>(timing.clockRate));
}

uint16_t MillisecondsToLines(float milliseconds, const LineTiming &timing) {
    // With K = 1000000 and L = 100, 10 ms becomes 0.01 s, 10000 clock counts and 100 lines; the
    // half added below makes that 100.5, which truncates to 100.
    double q = static_cast<double>(milliseconds) / 1000.0;
    q = static_cast<double>(timing.clockRate) * q;
    q = q / static_cast<double>(timing.lineLength);
    q = q + 0.5;
    // Clamped before the conversion, which is undefined outside the range.
    if (!(q >= 1.0)) return 0;  // negative, or not a number
    if (q >= kMaxLines + 1.0) return kMaxLines;
    return static_cast<uint16_t>(q);
}

SecondPairValues SecondPairFor(uint16_t lines, const ThresholdLines &threshold) {
    // The subtraction is reached only when N is at least S, so it cannot wrap. Comparing the
    // difference with D also avoids a 16-bit S + D: for S = 65000 and D = 1000 that sum would wrap
    // to 464.
    const bool belowThreshold =
        lines < threshold.base || static_cast<uint16_t>(lines - threshold.base) < threshold.extra;
    // With S = 1000, M = 8 and D = 20, 500 lines give 20 here, so F = 1020 and E = 0; 1100 lines
    // give 108, so F = 1108 and E = 88.
    const uint16_t above = belowThreshold
                               ? threshold.extra
                               : static_cast<uint16_t>(lines - threshold.base + threshold.margin);
    SecondPairValues values;
    values.excess = belowThreshold ? 0 : static_cast<uint16_t>(above - threshold.extra);
    values.frame = static_cast<uint16_t>(above + threshold.base);
    return values;
}

int32_t GetExposureTime(const xu::SensorCamera &camera, int32_t sensorSelect, float *milliseconds) {
    if (milliseconds == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    LineTiming timing{};
    int32_t result = ReadLineTiming(camera.device, timing);
    if (result != ZMRA_OK) return result;
    // Tested after the timing read, so a failed window access or a K of 0 is reported ahead of a
    // missing model.
    if (camera.sensor == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    const SensorTarget target{camera.device, *camera.sensor, xu::SensorBus(sensorSelect)};
    const xu::ExposureRegisters &registers = camera.sensor->exposure;
    uint16_t lines = 0;
    result = ReadSensorPair(target, registers.linesHigh, registers.linesLow, lines);
    if (result != ZMRA_OK) return result;
    *milliseconds = LinesToMilliseconds(lines, timing);
    return ZMRA_OK;
}

int32_t SetExposureTime(const xu::SensorCamera &camera, int32_t sensorSelect, float milliseconds) {
    if (std::isnan(milliseconds)) return ZMRA_ERR_BAD_ARGUMENT;
    LineTiming timing{};
    int32_t result = ReadLineTiming(camera.device, timing);
    if (result != ZMRA_OK) return result;
    // All window reads come before the first sensor write, so a failure among them leaves the
    // exposure registers as they were.
    ThresholdLines threshold{};
    result = ReadThresholdLines(camera.device, threshold);
    if (result != ZMRA_OK) return result;
    // A line length of 0 leaves no line count to write.
    if (timing.lineLength == 0) return ZMRA_ERR_BAD_ARGUMENT;
    if (camera.sensor == nullptr) return ZMRA_ERR_BAD_ARGUMENT;

    const uint16_t lines = MillisecondsToLines(milliseconds, timing);
    const SecondPairValues second = SecondPairFor(lines, threshold);
    const SensorTarget target{camera.device, *camera.sensor, xu::SensorBus(sensorSelect)};
    const xu::ExposureRegisters &registers = camera.sensor->exposure;
    result = WriteSensorPair(target, registers.linesHigh, registers.linesLow, lines);
    if (result != ZMRA_OK) return result;
    // Only one of the two values is written, as the model's flag selects. If this write fails, the
    // new line count is already in the sensor.
    return WriteSensorPair(target, registers.secondHigh, registers.secondLow,
                           registers.secondHoldsExcess ? second.excess : second.frame);
}

}  // namespace zmra::controls
