// The register files behind the extension unit's register controls: the
// controller's 16-bit address space, the firmware's 8-bit space with its
// two parameter windows, and one register file per sensor bus and bus
// address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace zmra::sim {

class ControllerRegisters {
public:
    uint8_t Read(uint16_t address) const { return bytes_[address]; }
    void Write(uint16_t address, uint8_t value) { bytes_[address] = value; }

private:
    std::array<uint8_t, 0x10000> bytes_{};
};

// Firmware registers are plain bytes except in the two parameter windows,
// where the data registers are a view onto the parameter selected through
// the window's select registers.
class FirmwareRegisters {
public:
    static constexpr uint8_t kAeWindow = 0xA0;
    static constexpr uint8_t kAwbWindow = 0xA8;
    static constexpr size_t kWindowDataRegisters = 4;

    uint8_t Read(uint8_t address) const;
    void Write(uint8_t address, uint8_t value);

    // Parameters of page 0, most significant byte first.
    std::vector<uint8_t> Parameter(uint8_t window, uint8_t number) const;
    // Whether a parameter of page 0 was written through its window since
    // power-on (SetParameter does not count).
    bool ParameterWritten(uint8_t window, uint8_t number) const;
    void SetParameter(uint8_t window, uint8_t number, std::vector<uint8_t> bytes);

private:
    struct Window {
        uint8_t base;
        uint8_t selectedPage = 0;
        uint8_t selectedNumber = 0;
    };
    using ParameterKey = std::tuple<uint8_t, uint8_t, uint8_t>;  // window, page, number

    Window *WindowSelectedBy(uint8_t address);
    const Window *WindowWithData(uint8_t address, size_t *byteIndex) const;
    Window *WindowWithData(uint8_t address, size_t *byteIndex);
    static ParameterKey SelectedKey(const Window &window);

    std::array<uint8_t, 0x100> plain_{};
    std::array<Window, 2> windows_{{{kAeWindow}, {kAwbWindow}}};
    std::map<ParameterKey, std::vector<uint8_t>> parameters_;
    std::map<ParameterKey, bool> written_;
};

// A register file per bus (0 first, 1 second) and bus address. Registers
// that were never written read 0, as a sensor's reserved registers do.
class SensorRegisters {
public:
    uint16_t Read(int bus, uint8_t slaveId, uint16_t address) const;
    void Write(int bus, uint8_t slaveId, uint16_t address, uint16_t value);

private:
    std::map<std::tuple<int, uint8_t, uint16_t>, uint16_t> values_;
};

struct RegisterFiles {
    ControllerRegisters controller;
    FirmwareRegisters firmware;
    SensorRegisters sensors;
};

}  // namespace zmra::sim
