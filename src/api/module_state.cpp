#include "api/module_state.h"

#include <new>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace zmra {

namespace {

// The state lives in storage of its own, constructed by the load hook and
// destroyed by the unload hook. A static object would be destroyed by the
// C runtime's exit handlers instead, and on Linux those run before the
// loader calls the unload hook of a library still loaded with dlopen: the
// hook would then release cameras from a table that is already gone.
alignas(ModuleState) unsigned char stateStorage[sizeof(ModuleState)];
ModuleState *state = nullptr;

// Constant-initialised: there is no first-use guard, and the lock exists
// before the load hook runs and after the unload hook has run.
ThreadLock moduleLock;

void DiscardState() {
    if (state == nullptr) return;
    EmptyDeviceTable(state->table);
    state->~ModuleState();
    state = nullptr;
}

#if !defined(_WIN32)
// fork() copies only the thread that calls it. Were another thread inside
// an export at that moment, the child would inherit a module lock that no
// thread of its own will ever unlock, and a state caught half-way. So
// fork() waits for the call in progress to end and holds the lock across
// the copy: the child starts with a free lock and a whole state.
// The child keeps no camera: the table's filters share their open
// descriptors with the parent, and with them the parent's cross-process
// camera lock (a flock belongs to the open file), so the child lets them go
// and answers as with no camera selected until it enumerates, which opens
// cameras of its own.
// The fork goes before every call waiting for the lock: a thread calling
// in a loop would otherwise take it again each time it lets it go.
void BeforeFork() { moduleLock.LockFirst(); }
void AfterForkInParent() { moduleLock.UnlockFirst(); }
void AfterForkInChild() {
    if (state != nullptr) {
        EmptyDeviceTable(state->table);
        state->Deselect();
    }
    moduleLock.ResetInForkChild();
}

void HandleForks() {
    // Once per load of the library: the C library drops the handlers when
    // the library is unloaded.
    static const bool registered =
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
    (void)registered;
}
#else
void HandleForks() {}
#endif

}  // namespace

ModuleState &Module() { return *state; }

ThreadLock &ModuleLock() { return moduleLock; }

void ModuleLoad() {
    DiscardState();  // a second load starts afresh as well
    state = new (stateStorage) ModuleState();
    HandleForks();
    // A failure here shows up later as an enumeration that cannot start.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ModuleUnload() {
    // The table's references go back before COM is closed.
    if (state != nullptr) EmptyDeviceTable(state->table);
    CoUninitialize();
    DiscardState();
}

}  // namespace zmra
