// What the simulated cameras of both systems share: following the plug
// file. How a camera is plugged in or out (SetPlugged) is each system's own.
#include "host/sim_cameras.h"

#include "sim_plugged.h"

#include <vector>

namespace zmractl {

bool SimCameras::SyncWithPluggedFile() {
    if (zmra::sim::PluggedFile().empty()) return false;
    const std::vector<bool> wanted = zmra::sim::PluggedCameras(Count());
    bool changed = false;
    for (int index = 0; index < Count(); ++index)
        changed = SetPlugged(index, wanted[static_cast<size_t>(index)]) || changed;
    return changed;
}

}  // namespace zmractl
