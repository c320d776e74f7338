// list --follow: after the list, one line per camera that comes or goes,
// until SIGINT or SIGTERM:
//   + sim:2  zMRA Simulated Camera #2
//   - sim:2  zMRA Simulated Camera #2
// or with --json one object per change ("change": "added" or "removed").
#pragma once

namespace zmractl {

class Session;

void FollowCameras(Session &session);

// The run's simulated cameras (--sim) follow their ZMRA_SIM_PLUGGED file;
// nothing without --sim.
void FollowPluggedFile(Session &session);

}  // namespace zmractl
