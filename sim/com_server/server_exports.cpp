// The DLL's exports: COM activation's and regsvr32's entry points, the
// hosts' registration and the test hooks.
#include "com_server/camera_slots.h"
#include "com_server/class_factory.h"
#include "com_server/registration.h"

#include <cwchar>
#include <cwctype>

using namespace zmra::sim;

namespace {

// This DLL's own path, which the registration names as the server.
bool ServerPath(wchar_t (&path)[MAX_PATH]) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ServerPath), &self))
        return false;
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    return length > 0 && length < MAX_PATH;
}

HRESULT RegisterFromHere(int count) {
    wchar_t path[MAX_PATH];
    if (!ServerPath(path)) return HRESULT_FROM_WIN32(GetLastError());
    return server::RegisterCameras(count, path);
}

// regsvr32 /i:N: the camera count, 1 when none is given; -1 for text that
// is not a count.
int CountOf(LPCWSTR text) {
    if (text == nullptr || *text == L'\0') return 1;
    int count = 0;
    for (const wchar_t *c = text; *c != L'\0'; ++c) {
        if (!std::iswdigit(*c) || count > kMaxRegisteredCameras) return -1;
        count = count * 10 + (*c - L'0');
    }
    return count;
}

}  // namespace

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

extern "C" void ZmraSimServer_SetCameraSetup(ZmraSimServer_CameraSetup setup) { server::SetCameraSetup(setup); }

// regsvr32 zmra_sim_server.dll: one simulated camera for the current user.
STDAPI DllRegisterServer() { return RegisterFromHere(1); }

// regsvr32 /u zmra_sim_server.dll
STDAPI DllUnregisterServer() { return server::UnregisterCameras(); }

// regsvr32 /n /i:N zmra_sim_server.dll: N cameras (1 to 10);
// regsvr32 /u /n /i zmra_sim_server.dll removes them.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    if (!install) return server::UnregisterCameras();
    return RegisterFromHere(CountOf(commandLine));
}

extern "C" HRESULT ZmraSimServer_Register(int count) { return RegisterFromHere(count); }

extern "C" HRESULT ZmraSimServer_SetListed(int slot, int count, int listed) {
    wchar_t path[MAX_PATH];
    if (!ServerPath(path)) return HRESULT_FROM_WIN32(GetLastError());
    return server::SetCameraListed(slot, count, listed != 0, path);
}

extern "C" HRESULT ZmraSimServer_Unregister() { return server::UnregisterCameras(); }

extern "C" int ZmraSimServer_RegisteredCameras() { return server::RegisteredCameras(); }
