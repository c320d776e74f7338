// The system's own listing of the video-input category, read from the same
// system device enumerator as the library's, in the same order: what the
// library's 25 exports never tell. On Windows the monikers' property bags
// ("FriendlyName", "DevicePath") and the device tree above each interface
// (serial number, port); on Linux the platform layer's host-side listing
// (platform/linux/host_listing.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zmractl {

struct SystemDevice {
    std::string friendlyName;  // UTF-8
    std::string devicePath;    // empty: the device has none
    std::string serial;        // the USB serial number; empty: none
    std::string port;          // the USB port path, "1-2.3"; empty: unknown
    std::string node;          // the Linux video node, "/dev/video0"; empty elsewhere
    // 1, 2, ...: one of the simulated cameras (sim_camera_names.h), by the
    // device path they are all given; 0 for any other device.
    int simulated = 0;
};

// Every device the enumeration names, in its order (possibly more than the
// library keeps). Throws a CameraFailure Failure when the system cannot be
// asked at all.
std::vector<SystemDevice> ListSystemDevices();

// Which simulated camera a device path belongs to (1, 2, ...), or 0.
int SimulatedCameraNumber(const std::string &devicePath);

// Splits the Linux platform layer's listing text (host_listing.h) into
// devices; public for tests.
std::vector<SystemDevice> ParsePlatformListing(std::string_view text);

}  // namespace zmractl
