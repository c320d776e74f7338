#include "controls/exposure.h"

#include "api/module_state.h"
#include "controls/param_window.h"
#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>
#include <iterator>

namespace zmra::controls {

namespace {

// Indexed by sensor type.
constexpr ExposureRegisters kExposureRegisters[] = {
    {0x02, 0x01, 0x23, 0x22, false},
    {0x0F, 0x10, 0x2E, 0x2D, true},
};

constexpr uint16_t kMaxLines = 0xFFFF;

// K, refused when 0 before L is selected, then L.
int32_t ReadLineTiming(LineTiming &timing) {
    int32_t result = ReadFwParam(kAeParamWindow, kParamClockRate, 4, &timing.clockRate);
    if (result != ZMRA_OK) return result;
    if (timing.clockRate == 0) return ZMRA_ERR_BAD_ARGUMENT;
    return ReadFwParam(kAeParamWindow, kParamLineLength, 2, &timing.lineLength);
}

// S, then M and D from one four-byte read (M the upper half).
int32_t ReadThresholdLines(ThresholdLines &threshold) {
    uint32_t base = 0;
    int32_t result = ReadFwParam(kAeParamWindow, kParamBaseLines, 2, &base);
    if (result != ZMRA_OK) return result;
    uint32_t margins = 0;
    result = ReadFwParam(kAeParamWindow, kParamLineMargins, 4, &margins);
    if (result != ZMRA_OK) return result;
    threshold.base = static_cast<uint16_t>(base);
    threshold.margin = static_cast<uint16_t>(margins >> 16);
    threshold.extra = static_cast<uint16_t>(margins & 0xFFFFu);
    return ZMRA_OK;
}

int32_t ReadSensorPair(uint16_t highRegister, uint16_t lowRegister, uint8_t bus, uint16_t &value) {
    uint16_t high = 0;
    uint16_t low = 0;
    if (FAILED(xu::ReadSensorReg(highRegister, &high, bus))) return ZMRA_ERR_READ;
    if (FAILED(xu::ReadSensorReg(lowRegister, &low, bus))) return ZMRA_ERR_READ;
    value = static_cast<uint16_t>(((high & 0xFFu) << 8) | (low & 0xFFu));
    return ZMRA_OK;
}

int32_t WriteSensorPair(uint16_t highRegister, uint16_t lowRegister, uint8_t bus, uint16_t value) {
    const auto high = static_cast<uint16_t>(value >> 8);
    const auto low = static_cast<uint16_t>(value & 0xFFu);
    if (FAILED(xu::WriteSensorReg(highRegister, high, bus))) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteSensorReg(lowRegister, low, bus))) return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

// The sensor channels take the low 8 bits of the caller's selection.
uint8_t SensorBus(int32_t sensorSelect) { return static_cast<uint8_t>(sensorSelect & 0xFF); }

}  // namespace

const ExposureRegisters *ExposureRegistersFor(int32_t sensorType) {
    if (sensorType < 0 || sensorType >= static_cast<int32_t>(std::size(kExposureRegisters))) return nullptr;
    return &kExposureRegisters[sensorType];
}

float LinesToMilliseconds(uint16_t lines, const LineTiming &timing) {
    // At most 16 + 10 + 16 bits: exact as an integer and as a double.
    const uint64_t product = uint64_t{lines} * 1000u * timing.lineLength;
    return static_cast<float>(static_cast<double>(product) / static_cast<double>(timing.clockRate));
}

uint16_t MillisecondsToLines(float milliseconds, const LineTiming &timing) {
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
    const bool belowThreshold =
        lines < threshold.base || static_cast<uint16_t>(lines - threshold.base) < threshold.extra;
    const uint16_t above = belowThreshold
                               ? threshold.extra
                               : static_cast<uint16_t>(lines - threshold.base + threshold.margin);
    SecondPairValues values;
    values.excess = belowThreshold ? 0 : static_cast<uint16_t>(above - threshold.extra);
    values.frame = static_cast<uint16_t>(above + threshold.base);
    return values;
}

int32_t GetExposureTime(int32_t sensorSelect, float *milliseconds) {
    if (milliseconds == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    LineTiming timing{};
    int32_t result = ReadLineTiming(timing);
    if (result != ZMRA_OK) return result;
    const ExposureRegisters *registers = ExposureRegistersFor(Module().sensorType);
    if (registers == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    uint16_t lines = 0;
    result = ReadSensorPair(registers->linesHigh, registers->linesLow, SensorBus(sensorSelect), lines);
    if (result != ZMRA_OK) return result;
    *milliseconds = LinesToMilliseconds(lines, timing);
    return ZMRA_OK;
}

int32_t SetExposureTime(int32_t sensorSelect, float milliseconds) {
    if (std::isnan(milliseconds)) return ZMRA_ERR_BAD_ARGUMENT;
    LineTiming timing{};
    int32_t result = ReadLineTiming(timing);
    if (result != ZMRA_OK) return result;
    ThresholdLines threshold{};
    result = ReadThresholdLines(threshold);
    if (result != ZMRA_OK) return result;
    // A line length of 0 leaves no line count to write.
    if (timing.lineLength == 0) return ZMRA_ERR_BAD_ARGUMENT;
    const ExposureRegisters *registers = ExposureRegistersFor(Module().sensorType);
    if (registers == nullptr) return ZMRA_ERR_BAD_ARGUMENT;

    const uint16_t lines = MillisecondsToLines(milliseconds, timing);
    const SecondPairValues second = SecondPairFor(lines, threshold);
    const uint8_t bus = SensorBus(sensorSelect);
    result = WriteSensorPair(registers->linesHigh, registers->linesLow, bus, lines);
    if (result != ZMRA_OK) return result;
    return WriteSensorPair(registers->secondHigh, registers->secondLow, bus,
                           registers->secondHoldsExcess ? second.excess : second.frame);
}

}  // namespace zmra::controls
