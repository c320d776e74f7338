/*
 * Makes the cameras and keeps a record of them per slot. CreateCamera counts the request, returns
 * the slot's configured failure if there is one, or else creates a camera, applies the logging and
 * setup globals and stores it with its creation reference. ReleaseAllCameras drops the stored
 * references and resets the records and the setup callback, but leaves the logging setting as it
 * is.
 */
#include "com_server/camera_slots.h"

#include <new>

namespace zmra::sim::server {

namespace {
CameraSlot g_slots[kServerSlots];
bool g_logging = true;
ZmraSimServer_CameraSetup g_setup = nullptr;
}

int SlotOf(REFCLSID clsid) {
    for (int slot = 0; slot < kServerSlots; ++slot) {
        const CLSID candidate = ServerClassId(slot);
        if (IsEqualGUID(clsid, candidate)) return slot;
    }
    return -1;
}

CameraSlot *Slot(int slot) {
    if (slot < 0 || slot >= kServerSlots) return nullptr;
    return &g_slots[slot];
}

HRESULT CreateCamera(int slot, REFIID riid, void **object) {
    CameraSlot *entry = Slot(slot);
    if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    // Counted before openResult is checked, so refused requests count too.
    ++entry->opens;
    if (FAILED(entry->openResult)) return entry->openResult;
    SimCamera *camera = SimCamera::Create();
    if (camera == nullptr) return E_OUTOFMEMORY;
    camera->SetLogging(g_logging);
    // Setup runs before QueryInterface below, so an interface override it installs already applies
    // to this request.
    if (g_setup != nullptr) g_setup(camera);
    const HRESULT hr = camera->QueryInterface(riid, object);
    if (FAILED(hr)) {
        camera->Release();
        return hr;
    }
    try {
        entry->created.push_back(camera);  // keeps the creation reference
    } catch (const std::bad_alloc &) {
        camera->Release();
        return E_OUTOFMEMORY;
    }
    return hr;
}

void SetCameraLogging(bool on) { g_logging = on; }

void SetCameraSetup(ZmraSimServer_CameraSetup setup) { g_setup = setup; }

void ReleaseAllCameras() {
    g_setup = nullptr;
    for (CameraSlot &slot : g_slots) {
        for (SimCamera *camera : slot.created) camera->Release();
        slot = CameraSlot();
    }
}

}  // namespace zmra::sim::server
