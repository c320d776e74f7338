// Reading register traffic in tests as the camera decoded it: every
// transfer in order with its direction, the addresses read in one space,
// and sensor transfers with the bus they went to. Also the fault that fails
// one request by its index.
#pragma once

#include "sim_camera.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace zmra::test {

// One register transfer: a read carries the value the reply held.
struct Op {
    sim::Space space;
    sim::Access access;
    uint16_t address;
    uint16_t value;
    bool operator==(const Op &o) const {
        return space == o.space && access == o.access && address == o.address && value == o.value;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Op &op) {
    static const char *const kSpaces[] = {"asic", "fw", "sensor"};
    return os << "{" << kSpaces[static_cast<int>(op.space)]
              << (op.access == sim::Access::Write ? " write 0x" : " read 0x") << std::hex << op.address
              << " = 0x" << op.value << std::dec << "}";
}

inline std::vector<Op> Ops(const sim::SimCamera &camera) {
    std::vector<Op> out;
    for (const sim::RegisterOp &r : camera.RegisterOps()) out.push_back({r.space, r.access, r.address, r.value});
    return out;
}

inline std::vector<Op> OpsIn(const sim::SimCamera &camera, sim::Space space) {
    std::vector<Op> out;
    for (const Op &op : Ops(camera))
        if (op.space == space) out.push_back(op);
    return out;
}

inline Op FwW(uint16_t address, uint16_t value) { return {sim::Space::Firmware, sim::Access::Write, address, value}; }
inline Op FwR(uint16_t address, uint16_t value) { return {sim::Space::Firmware, sim::Access::Read, address, value}; }
inline Op AsicW(uint16_t address, uint16_t value) { return {sim::Space::Controller, sim::Access::Write, address, value}; }
inline Op AsicR(uint16_t address, uint16_t value) { return {sim::Space::Controller, sim::Access::Read, address, value}; }
inline Op SenW(uint16_t address, uint16_t value) { return {sim::Space::Sensor, sim::Access::Write, address, value}; }
inline Op SenR(uint16_t address, uint16_t value) { return {sim::Space::Sensor, sim::Access::Read, address, value}; }

// Where a sensor transfer went: the bus address and the bus bits of its
// command block (0x10 first sensor, 0x08 second, both, or neither).
struct Route {
    uint8_t slaveId;
    uint8_t busBits;
    bool operator==(const Route &o) const { return slaveId == o.slaveId && busBits == o.busBits; }
};

inline std::ostream &operator<<(std::ostream &os, const Route &r) {
    return os << "{slave 0x" << std::hex << int{r.slaveId} << " bus 0x" << int{r.busBits} << std::dec << "}";
}

inline std::vector<Route> SensorRoutes(const sim::SimCamera &camera) {
    std::vector<Route> out;
    for (const sim::RegisterOp &r : camera.RegisterOps())
        if (r.space == sim::Space::Sensor) out.push_back({r.slaveId, r.busBits});
    return out;
}

// The addresses of the reads the camera took in `space`, in order.
inline std::vector<uint16_t> ReadAddresses(const sim::SimCamera &camera, sim::Space space) {
    std::vector<uint16_t> out;
    for (const sim::RegisterOp &op : camera.RegisterOps())
        if (op.access == sim::Access::Read && op.space == space) out.push_back(op.address);
    return out;
}

// A fault that fails the k-th KsProperty request since the log was cleared
// with `result`. It only describes the fault: nothing fails until it is
// handed to SimCamera::InjectFault.
[[nodiscard]] inline sim::Fault FaultAt(int index, HRESULT result = E_FAIL) {
    sim::Fault fault;
    fault.requestIndex = index;
    fault.result = result;
    return fault;
}

}  // namespace zmra::test
