// Which simulated cameras are plugged in: hot-plug without hardware. When
// ZMRA_SIM_PLUGGED names a file, that file lists the numbers (1, 2, ...)
// of the simulated cameras that are plugged in, separated by blanks,
// commas or line ends; the others are unplugged. Without the variable, or
// while the file does not exist, every camera is plugged in. The file is
// read again at each listing, so writing it plugs and unplugs cameras of a
// running program. Both routes to the simulated cameras (ZMRA_SIM and
// zmractl --sim) follow it.
#pragma once

#include <string>
#include <vector>

namespace zmra::sim {

constexpr char kPluggedVariable[] = "ZMRA_SIM_PLUGGED";

// The file ZMRA_SIM_PLUGGED names; empty when the variable is unset.
std::string PluggedFile();

// Entry i is whether camera i + 1 of `count` is plugged in, read from
// PluggedFile() as above. Words that are not a camera's number are ignored.
std::vector<bool> PluggedCameras(int count);

// The same rule applied to the text of such a file.
std::vector<bool> ParsePlugged(const std::string &text, int count);

}  // namespace zmra::sim
