// The contents of a freshly powered camera. They are chosen so that every
// control reads something plausible and so that common decoding mistakes
// show up in the values:
//
// Firmware parameters (AE window 0xA0, page 0; bytes most significant first)
//   0x3B  clock counts per second   24,000,000   01 6E 36 00
//   0xE0  clock counts per line     1000         03 E8
//   0x33  base line count S         600          02 58
//   0x37  M = 4 (high half), D = 10 (low half)   00 04 00 0A
//   0x23  AE switch                 1 (on)       01
// Firmware parameters (AWB window 0xA8)
//   0x0C  AWB switch                1 (on)       01
//
// Sensors, identical on both buses:
//   bus address 0x60: exposure 0x02/0x01 = 0x01 0xE0 (480 lines, 20 ms),
//                     second pair 0x23/0x22 = 0x02 0x62 (F = 610), gain 0x00 = 0x10 (2.0)
//   bus address 0x42: exposure 0x0F/0x10 = 0x01 0xE0 (480 lines),
//                     second pair 0x2E/0x2D = 0x00 0x00 (E = 0), gain 0x00 = 0x10 (2.0)
//
// Controller registers:
//   0xF1CC..0xF1CF, 0xF28C..0xF28F  colour gains 64 (1.0)
//   0xF017 = 0x01, 0xF019 = 0x00    GPIO pin values
//   0xF1F8 = 0x05                   lock register, lock bit 0x40 clear
//   The registers right after the ones the controls read hold non-zero
//   bytes (0xF018, 0xF01A, 0xF1F9, 0xF1D0, 0xF290), so a reader that keeps
//   the chip's read-ahead byte of a reply gets a visibly wrong value.
//
// Firmware registers 0x80..0x85: accelerometer readings 12, -3 and 255 as
//   10-bit two's complement (high register bits 9..2, low register bits
//   7..6 = bits 1..0); the low registers' unused bits hold noise 0x15.
//   0x80..0x85 = 03 15 FF 55 3F D5
//
// Flash: area 200 holds an identity text "zMRA-SIM area 200" and a NUL,
//   then byte i = i (low 8 bits) up to byte 255; every other area is
//   erased (0xFF). The mutex value handed out is 0x5A.
//
// Standard properties (a property exists when it holds a value), each with
// its range (minimum, maximum, step; the power-on value is its default;
// "auto": it has an automatic mode, switched off at power-on):
//   video-processing amplifier: brightness 10 (-64..64), contrast 32
//     (0..95), hue -5 (-180..180), saturation 64 (0..100), sharpness 3
//     (0..7), gamma 100 (72..500), white balance 4600 (2800..6500 step 10,
//     auto), backlight compensation 1 (0..2); colour enable (6) and gain
//     (9) absent.
//   camera control: pan 0 (-180..180), tilt -10 (-180..180), zoom 100
//     (100..400), exposure -6 (-13..-1, auto), focus 68 (0..255, auto);
//     roll (2) and iris (5) absent.
#include "sim_default_contents.h"

#include "sim_wire.h"

#include <cstring>

namespace zmra::sim {
namespace {

constexpr uint8_t kAeWindow = FirmwareRegisters::kAeWindow;
constexpr uint8_t kAwbWindow = FirmwareRegisters::kAwbWindow;

constexpr uint8_t kSensorType0Address = 0x60;
constexpr uint8_t kSensorType1Address = 0x42;

constexpr uint8_t kAccelerometerNoise = 0x15;

constexpr uint8_t kFlashAreaInUse = 200;
constexpr char kFlashIdentity[] = "zMRA-SIM area 200";
constexpr uint8_t kMutexValue = 0x5A;

void LoadFirmwareParameters(FirmwareRegisters &firmware) {
    firmware.SetParameter(kAeWindow, 0x3B, {0x01, 0x6E, 0x36, 0x00});
    firmware.SetParameter(kAeWindow, 0xE0, {0x03, 0xE8});
    firmware.SetParameter(kAeWindow, 0x33, {0x02, 0x58});
    firmware.SetParameter(kAeWindow, 0x37, {0x00, 0x04, 0x00, 0x0A});
    firmware.SetParameter(kAeWindow, 0x23, {0x01});
    firmware.SetParameter(kAwbWindow, 0x0C, {0x01});
}

void StoreAccelerometerReading(FirmwareRegisters &firmware, uint8_t highRegister, int reading) {
    const unsigned bits = static_cast<unsigned>(reading) & 0x3FFu;
    firmware.Write(highRegister, static_cast<uint8_t>(bits >> 2));
    firmware.Write(static_cast<uint8_t>(highRegister + 1),
                   static_cast<uint8_t>(((bits & 0x3u) << 6) | kAccelerometerNoise));
}

void LoadAccelerometer(FirmwareRegisters &firmware) {
    StoreAccelerometerReading(firmware, 0x80, 12);
    StoreAccelerometerReading(firmware, 0x82, -3);
    StoreAccelerometerReading(firmware, 0x84, 255);
}

void LoadSensors(SensorRegisters &sensors) {
    struct Entry {
        uint8_t slaveId;
        uint16_t address;
        uint8_t value;
    };
    static constexpr Entry kEntries[] = {
        {kSensorType0Address, 0x02, 0x01}, {kSensorType0Address, 0x01, 0xE0},
        {kSensorType0Address, 0x23, 0x02}, {kSensorType0Address, 0x22, 0x62},
        {kSensorType0Address, 0x00, 0x10},
        {kSensorType1Address, 0x0F, 0x01}, {kSensorType1Address, 0x10, 0xE0},
        {kSensorType1Address, 0x2E, 0x00}, {kSensorType1Address, 0x2D, 0x00},
        {kSensorType1Address, 0x00, 0x10},
    };
    for (int bus = 0; bus < 2; ++bus) {
        for (const Entry &entry : kEntries) {
            sensors.Write(bus, entry.slaveId, entry.address, entry.value);
        }
    }
}

void LoadController(ControllerRegisters &controller) {
    for (uint16_t address = 0xF1CC; address <= 0xF1CF; ++address) controller.Write(address, 64);
    for (uint16_t address = 0xF28C; address <= 0xF28F; ++address) controller.Write(address, 64);
    controller.Write(0xF017, 0x01);
    controller.Write(0xF019, 0x00);
    controller.Write(0xF1F8, 0x05);
    // Neighbours that a careless reader would pick up from the read-ahead.
    controller.Write(0xF018, 0xFF);
    controller.Write(0xF01A, 0xFF);
    controller.Write(0xF1F9, 0x80);
    controller.Write(0xF1D0, 0x40);
    controller.Write(0xF290, 0x40);
}

void LoadFlash(FlashDevice &flash) {
    std::vector<uint8_t> &area = flash.Area(kFlashAreaInUse);
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i);
    std::memcpy(area.data(), kFlashIdentity, sizeof kFlashIdentity);
    flash.SetMutexValue(kMutexValue);
}

void LoadStandardProperties(StandardProperties &properties) {
    struct Entry {
        ULONG id;
        LONG value;  // at power-on, and so the default
        LONG minimum;
        LONG maximum;
        LONG step;
        bool hasAuto;
    };
    static constexpr Entry kProcAmp[] = {
        {0, 10, -64, 64, 1, false},     {1, 32, 0, 95, 1, false},  {2, -5, -180, 180, 1, false},
        {3, 64, 0, 100, 1, false},      {4, 3, 0, 7, 1, false},    {5, 100, 72, 500, 1, false},
        {7, 4600, 2800, 6500, 10, true}, {8, 1, 0, 2, 1, false},
    };
    static constexpr Entry kCameraControl[] = {
        {0, 0, -180, 180, 1, false}, {1, -10, -180, 180, 1, false}, {3, 100, 100, 400, 1, false},
        {4, -6, -13, -1, 1, true},   {6, 68, 0, 255, 1, true},
    };
    const auto load = [&properties](const GUID &set, const Entry &entry) {
        properties.Store(set, entry.id, entry.value);
        properties.SetRange(set, entry.id,
                            StandardRange{entry.minimum, entry.maximum, entry.step, entry.value, entry.hasAuto});
    };
    for (const Entry &entry : kProcAmp) load(wire::kVideoProcAmpSet, entry);
    for (const Entry &entry : kCameraControl) load(wire::kCameraControlSet, entry);
}

}  // namespace

void LoadDefaultContents(RegisterFiles &registers, FlashDevice &flash,
                         StandardProperties &properties) {
    LoadFirmwareParameters(registers.firmware);
    LoadAccelerometer(registers.firmware);
    LoadSensors(registers.sensors);
    LoadController(registers.controller);
    LoadFlash(flash);
    LoadStandardProperties(properties);
}

}  // namespace zmra::sim
