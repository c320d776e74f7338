// The DLL's load and unload hook.
#include "api/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        zmra::ModuleLoad();
        break;
    case DLL_PROCESS_DETACH:
        zmra::ModuleUnload();
        break;
    default:
        break;
    }
    return TRUE;
}
