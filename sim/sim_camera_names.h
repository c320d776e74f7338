// How the simulated cameras present themselves to the system: a friendly
// name and the device path of interface 0 of a USB camera, whose instance
// part tells the cameras apart. Every route to them (ZMRA_SIM, zmractl
// --sim, the COM server's registration) names them this way.
#pragma once

#include <string>

namespace zmra::sim {

// "zMRA Simulated Camera", numbered "#1", "#2", ... when there are several.
std::u16string SimFriendlyName(int index, int count);

// \\?\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&<index>&0000#{...}\global
std::u16string SimDevicePath(int index);

}  // namespace zmra::sim
