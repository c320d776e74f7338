/*
 * Holds the simulated camera's firmware and sensor registers. Firmware addresses inside a window's
 * data area reach the bytes of the parameter that window has selected; other addresses are plain
 * bytes. A host therefore writes the page, then the number, then reads or writes data. Sensor
 * registers are a sparse map by bus, slave and address that reads 0 where nothing was written.
 */
#include "sim_register_files.h"

#include <utility>

namespace zmra::sim {

FirmwareRegisters::ParameterKey FirmwareRegisters::SelectedKey(const Window &window) {
    return {window.base, window.selectedPage, window.selectedNumber};
}

FirmwareRegisters::Window *FirmwareRegisters::WindowSelectedBy(uint8_t address) {
    for (Window &window : windows_) {
        if (address == static_cast<uint8_t>(window.base + 1)) return &window;
    }
    return nullptr;
}

const FirmwareRegisters::Window *FirmwareRegisters::WindowWithData(uint8_t address,
                                                                   size_t *byteIndex) const {
    for (const Window &window : windows_) {
        const unsigned first = window.base + 2u;
        if (address >= first && address < first + kWindowDataRegisters) {
            *byteIndex = address - first;
            return &window;
        }
    }
    return nullptr;
}

FirmwareRegisters::Window *FirmwareRegisters::WindowWithData(uint8_t address, size_t *byteIndex) {
    const auto *self = this;
    // Casting const away is sound here because this overload runs on a non-const object.
    return const_cast<Window *>(self->WindowWithData(address, byteIndex));
}

uint8_t FirmwareRegisters::Read(uint8_t address) const {
    size_t index = 0;
    const Window *window = WindowWithData(address, &index);
    if (window == nullptr) return plain_[address];
    // A parameter shorter than the window reads 0 past its end, and so
    // does a number the firmware does not know.
    auto found = parameters_.find(SelectedKey(*window));
    if (found == parameters_.end() || index >= found->second.size()) return 0;
    return found->second[index];
}

void FirmwareRegisters::Write(uint8_t address, uint8_t value) {
    size_t index = 0;
    if (Window *window = WindowWithData(address, &index)) {
        std::vector<uint8_t> &bytes = parameters_[SelectedKey(*window)];
        // Grows the parameter just far enough, filling gaps with 0: writing index 2 of an unknown
        // parameter leaves three bytes, the first two 0.
        if (bytes.size() <= index) bytes.resize(index + 1, 0);
        bytes[index] = value;
        written_[SelectedKey(*window)] = true;
        return;
    }
    plain_[address] = value;
    // The firmware latches the page from window+0 at the moment the number
    // arrives, so the order of the two select writes matters.
    if (Window *window = WindowSelectedBy(address)) {
        // Page 2 then number 5 selects parameter 5 of page 2; writing page 3 afterwards changes
        // nothing until a number is written again.
        window->selectedPage = plain_[window->base];
        window->selectedNumber = value;
    }
}

std::vector<uint8_t> FirmwareRegisters::Parameter(uint8_t window, uint8_t number) const {
    // Looks only at page 0, whatever page the window has selected.
    auto found = parameters_.find({window, 0, number});
    return found == parameters_.end() ? std::vector<uint8_t>{} : found->second;
}

bool FirmwareRegisters::ParameterWritten(uint8_t window, uint8_t number) const {
    const auto found = written_.find({window, 0, number});
    return found != written_.end() && found->second;
}

void FirmwareRegisters::SetParameter(uint8_t window, uint8_t number, std::vector<uint8_t> bytes) {
    // Leaves written_ alone, so ParameterWritten can tell a value placed here from one that came
    // through Write.
    parameters_[{window, 0, number}] = std::move(bytes);
}

uint16_t SensorRegisters::Read(int bus, uint8_t slaveId, uint16_t address) const {
    auto found = values_.find({bus, slaveId, address});
    return found == values_.end() ? 0 : found->second;
}

void SensorRegisters::Write(int bus, uint8_t slaveId, uint16_t address, uint16_t value) {
    values_[{bus, slaveId, address}] = value;
}

}  // namespace zmra::sim
