// Reading the flash traffic in tests: the requests on the flash controls as
// (selector, direction, length), the steps the camera decoded, and the
// debugger output the library produced.
#pragma once

#include "support/debug_output_capture.h"
#include "sim_camera.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zmra::test {

// The flash controls as the camera knows them, written out here.
constexpr ULONG kMutexControl = 10;
constexpr ULONG kCommandControl = 11;
constexpr ULONG kDataControl = 12;

// One KsProperty request reduced to what tells the protocol's steps apart.
struct Shape {
    ULONG selector;
    bool set;
    ULONG length;
    bool operator==(const Shape &o) const {
        return selector == o.selector && set == o.set && length == o.length;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Shape &s) {
    return os << "{" << s.selector << (s.set ? " set " : " get ") << s.length << "}";
}

inline std::vector<Shape> Shapes(const std::vector<sim::TrafficEvent> &requests) {
    std::vector<Shape> out;
    for (const sim::TrafficEvent &e : requests) out.push_back({e.id, e.IsSet(), e.payloadLength});
    return out;
}

inline Shape MutexGet() { return {kMutexControl, false, 1}; }
inline Shape MutexSet() { return {kMutexControl, true, 1}; }
inline Shape Command() { return {kCommandControl, true, 16}; }
inline Shape DataSet(ULONG length) { return {kDataControl, true, length}; }
inline Shape DataGet(ULONG length) { return {kDataControl, false, length}; }

// A step as the camera decoded it: kind, offset and length.
struct Step {
    sim::FlashStep::Kind kind;
    uint16_t offset;
    uint8_t length;
    bool operator==(const Step &o) const {
        return kind == o.kind && offset == o.offset && length == o.length;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Step &s) {
    return os << "{kind " << static_cast<int>(s.kind) << ", offset " << s.offset << ", length "
              << static_cast<int>(s.length) << "}";
}

inline std::vector<Step> Steps(const sim::SimCamera &camera) {
    std::vector<Step> out;
    for (const sim::FlashStep &s : camera.FlashSteps()) out.push_back({s.kind, s.offset, s.length});
    return out;
}

inline Step Take() { return {sim::FlashStep::Kind::GetMutex, 0, 0}; }
inline Step Give() { return {sim::FlashStep::Kind::FreeMutex, 0, 0}; }
inline Step ReadAt(uint16_t offset, uint8_t length) { return {sim::FlashStep::Kind::ReadData, offset, length}; }
inline Step WriteAt(uint16_t offset, uint8_t length) { return {sim::FlashStep::Kind::WriteData, offset, length}; }
inline Step End() { return {sim::FlashStep::Kind::EndWrite, 0, 0}; }

}  // namespace zmra::test
