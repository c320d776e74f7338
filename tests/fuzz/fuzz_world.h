// One fuzz input's world: the listed devices and their simulated cameras,
// the table and selection the library must hold after each call (kept here
// from what the header promises, not read from the library), and the checks
// that every call must pass.
#pragma once

#include "fuzz_input.h"
#include "platform/linux/device_registry.h"
#include "sim_camera.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zmra::fuzz {

constexpr size_t kMaxListed = 12;

struct ListedDevice {
    sim::SimCamera *camera = nullptr;  // the world's own reference
    uint8_t flags = 0;
    int registryId = 0;
    bool plugged = true;

    bool Readable() const { return (flags & (kBagFails | kNoFriendlyName)) == 0; }
    bool Opens() const { return (flags & (kOpenFails | kNoFactory)) == 0; }
};

// The events a camera logged during one call, in place in its log.
struct Events {
    const sim::TrafficEvent *first = nullptr;
    const sim::TrafficEvent *last = nullptr;
    const sim::TrafficEvent *begin() const { return first; }
    const sim::TrafficEvent *end() const { return last; }
};

// What each camera's traffic log held before a call.
struct Snapshot {
    std::vector<size_t> logSizes;
};

class FuzzWorld {
public:
    FuzzWorld();
    ~FuzzWorld();
    FuzzWorld(const FuzzWorld &) = delete;
    FuzzWorld &operator=(const FuzzWorld &) = delete;

    // ---- The devices ----
    void Plug(uint8_t flags);
    void Unplug(size_t device);
    size_t DeviceCount() const { return devices_.size(); }
    ListedDevice &Device(size_t i) { return devices_[i % devices_.size()]; }
    void SetEnumerationFault(uint8_t which);

    // ---- What the library must hold ----
    // After zMRAEAWB_EnumDevice with a count pointer, by its result.
    void Enumerated(int32_t result);
    // After zMRAEAWB_SelectDevice; also checks the result against the table.
    void Selected(int32_t index, int32_t result);
    void SensorTypeSet(int32_t type) { sensorType_ = type; }
    int32_t TableCount() const { return static_cast<int32_t>(table_.size()); }
    sim::SimCamera *SelectedCamera() const { return selected_; }
    bool SupportedSensorType() const { return sensorType_ == 0 || sensorType_ == 1; }

    // ---- Traffic ----
    Snapshot Take() const;
    // The events a camera logged since the snapshot.
    Events Since(const Snapshot &before, const sim::SimCamera *camera) const;
    // Every camera's log is as it was: the call made no traffic at all.
    void ExpectNoTraffic(const Snapshot &before, const char *call) const;
    // Only the selected camera saw anything.
    void ExpectTrafficOnlyToSelected(const Snapshot &before, const char *call) const;
    // A failed request of the call on the selected camera (QueryInterface,
    // KsProperty, property Get or Set); the property-set answer `allowed`
    // does not count.
    bool AnyRequestFailed(const Snapshot &before, HRESULT allowed = S_OK) const;

    // ---- Invariants ----
    // Each camera holds the world's reference and one per table entry.
    void ExpectReferences(const char *call) const;
    void ExpectOneOf(const char *call, int32_t result, std::initializer_list<int32_t> allowed) const;
    // Unloads the library and checks that everything came back.
    void UnloadAndCheck();

private:
    std::vector<ListedDevice> devices_;
    std::vector<sim::SimCamera *> table_;  // camera per entry, null when it failed to open
    sim::SimCamera *selected_ = nullptr;
    int32_t sensorType_ = 0;
    platform::EnumerationFaults enumerationFaults_{};
    bool loaded_ = false;
};

// Ends the run as a finding: libFuzzer keeps the input that got here.
[[noreturn]] void Finding(const char *call, const char *what);

}  // namespace zmra::fuzz
