// The DLL's load and unload hook.
//
// Load creates the module state and initialises COM for the loading thread
// as a single-threaded apartment; unload releases the cameras the table
// owns and then uninitialises COM, once. Both run whenever Windows calls
// the hook for the process: LoadLibrary and FreeLibrary, and the end of a
// process that still has the DLL loaded. Thread notifications change
// nothing.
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
    // Loading goes on whatever COM answered: a failed initialisation shows
    // up as a failed enumeration.
    return TRUE;
}
