#include "host/system_listing.h"

#include "sim_camera_names.h"

#include <algorithm>

namespace zmractl {
namespace {

// The listing's fields, in their order (host_listing.h).
enum Field { kFriendlyName, kDevicePath, kSerial, kPort, kNode, kFieldCount };

// As many as any route registers (sim_cameras.h, ZMRA_SIM).
constexpr int kMostSimulated = 16;

// The simulated cameras' device paths are ASCII.
std::string Ascii(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

// Built once: every listing of the system asks for each device.
const std::vector<std::string> &SimulatedPaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> all;
        for (int index = 0; index < kMostSimulated; ++index) all.push_back(Ascii(zmra::sim::SimDevicePath(index)));
        return all;
    }();
    return paths;
}

}  // namespace

int SimulatedCameraNumber(const std::string &devicePath) {
    if (devicePath.empty()) return 0;
    const std::vector<std::string> &paths = SimulatedPaths();
    for (size_t index = 0; index < paths.size(); ++index)
        if (paths[index] == devicePath) return static_cast<int>(index) + 1;
    return 0;
}

namespace {

// The part of `text` before the first `separator` at or after `at`; `at`
// moves past that separator (or to the end).
std::string_view NextPart(std::string_view text, size_t &at, char separator) {
    const size_t end = std::min(text.find(separator, at), text.size());
    const std::string_view part = text.substr(at, end - at);
    at = end + 1;
    return part;
}

}  // namespace

// Split in place: this runs before every camera operation (the identity
// check), so no stream and no copy of each line and field.
std::vector<SystemDevice> ParsePlatformListing(std::string_view text) {
    std::vector<SystemDevice> devices;
    for (size_t at = 0; at < text.size();) {
        const std::string_view line = NextPart(text, at, '\n');
        // Missing fields at the end are empty.
        std::string_view fields[kFieldCount];
        for (size_t field = 0, from = 0; field < kFieldCount && from < line.size(); ++field)
            fields[field] = NextPart(line, from, '\t');
        SystemDevice device;
        device.friendlyName = std::string(fields[kFriendlyName]);
        device.devicePath = std::string(fields[kDevicePath]);
        device.serial = std::string(fields[kSerial]);
        device.port = std::string(fields[kPort]);
        device.node = std::string(fields[kNode]);
        device.simulated = SimulatedCameraNumber(device.devicePath);
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace zmractl
