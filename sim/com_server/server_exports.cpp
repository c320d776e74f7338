// The DLL's exports: COM activation's entry points and the test hooks.
#include "com_server/camera_slots.h"
#include "com_server/class_factory.h"

using namespace zmra::sim;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory *factory = server::ClassFactoryFor(server::SlotOf(clsid));
    if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(riid, object);
}

// Cameras handed out may outlive every COM reference (the server keeps its
// own), so the server is never unloaded behind a test's back.
STDAPI DllCanUnloadNow() { return S_FALSE; }

extern "C" SimCamera *ZmraSimServer_Camera(int slot) {
    server::CameraSlot *entry = server::Slot(slot);
    if (entry == nullptr || entry->created.empty()) return nullptr;
    return entry->created.back();
}

extern "C" int ZmraSimServer_Opens(int slot) {
    server::CameraSlot *entry = server::Slot(slot);
    return entry == nullptr ? 0 : entry->opens;
}

extern "C" void ZmraSimServer_SetOpenResult(int slot, HRESULT result) {
    if (server::CameraSlot *entry = server::Slot(slot)) entry->openResult = result;
}

extern "C" void ZmraSimServer_Reset() { server::ReleaseAllCameras(); }

extern "C" void ZmraSimServer_SetLogging(int on) { server::SetCameraLogging(on != 0); }
