#include "host/system_listing.h"

#include "sim_camera_names.h"

#include <sstream>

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

}  // namespace

int SimulatedCameraNumber(const std::string &devicePath) {
    if (devicePath.empty()) return 0;
    for (int index = 0; index < kMostSimulated; ++index)
        if (Ascii(zmra::sim::SimDevicePath(index)) == devicePath) return index + 1;
    return 0;
}

std::vector<SystemDevice> ParsePlatformListing(const std::string &text) {
    std::vector<SystemDevice> devices;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() < static_cast<size_t>(kFieldCount)) fields.resize(kFieldCount);
        SystemDevice device;
        device.friendlyName = fields[kFriendlyName];
        device.devicePath = fields[kDevicePath];
        device.serial = fields[kSerial];
        device.port = fields[kPort];
        device.node = fields[kNode];
        device.simulated = SimulatedCameraNumber(device.devicePath);
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace zmractl
