// Where the simulated cameras are listed for the system: the server's class
// ids registered for the current user, each listed as a capture filter of
// the video-input category. regsvr32 (DllRegisterServer, DllInstall),
// zmractl --sim and the Python package's simulated() all register through
// here, so that one layout of registry keys exists.
#pragma once

#include "platform/platform.h"

namespace zmra::sim::server {

// Lists `count` cameras (1 to kMaxRegisteredCameras) served by the DLL at
// `serverPath`, replacing whatever simulated cameras were listed before.
HRESULT RegisterCameras(int count, const wchar_t *serverPath);

// Lists camera `slot` of `count` (as RegisterCameras names it), or takes
// it out of the listing, leaving the others as they are: a camera plugged
// in or unplugged while the others stay.
HRESULT SetCameraListed(int slot, int count, bool listed, const wchar_t *serverPath);

// Removes every listing of the server's class ids.
HRESULT UnregisterCameras();

// How many simulated cameras the system lists now.
int RegisteredCameras();

}  // namespace zmra::sim::server
