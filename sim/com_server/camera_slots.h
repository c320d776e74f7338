// What the server remembers per slot: the cameras it created (one
// reference each), how often it was asked, and what it answers.
#pragma once

#include "com_server/sim_com_server.h"

#include <vector>

namespace zmra::sim::server {

struct CameraSlot {
    std::vector<SimCamera *> created;  // the server's references
    int opens = 0;
    HRESULT openResult = S_OK;
};

// The slot whose class id this is, or -1.
int SlotOf(REFCLSID clsid);
CameraSlot *Slot(int slot);

// Makes a camera for `slot` and hands out `riid` on it, as a class
// factory's CreateInstance does.
HRESULT CreateCamera(int slot, REFIID riid, void **object);

void ReleaseAllCameras();

// Whether cameras created from now on keep their traffic log.
void SetCameraLogging(bool on);
// What every camera created from now on is handed to first (null: none).
void SetCameraSetup(ZmraSimServer_CameraSetup setup);

}  // namespace zmra::sim::server
