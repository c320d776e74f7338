// Simulated cameras listed as capture filters of the system's video-input
// category: registry entries of this Wine prefix that point at the
// simulated camera's COM server. The system device enumerator, its
// monikers and property bags, and COM activation then hand them to the
// library as they would hand out any camera.
#pragma once

#include "com_server/sim_com_server.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zmra::wintest {

struct FilterSpec {
    enum class Open {
        AsCamera,      // the server creates a simulated camera
        Refused,       // the server's class refuses to create an instance
        Unregistered,  // the filter names a class that is not registered
    };
    // Absent: the value is not written, so reading it fails.
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> devicePath;
    Open open = Open::AsCamera;
};

// The registrations of one test. Construction and destruction remove every
// registration of the server's class ids (a run that crashed may have left
// some in the reused prefix) and reset the server, so each test sees only
// the filters it adds. Registry keys are written in this process's own
// registry view, which is the view COM activation uses here.
class RegisteredFilters {
public:
    RegisteredFilters();
    ~RegisteredFilters();
    RegisteredFilters(const RegisteredFilters &) = delete;
    RegisteredFilters &operator=(const RegisteredFilters &) = delete;

    // Lists a filter after those added before (the category lists its
    // entries in class-id order, which is slot order); returns its slot.
    int Add(const FilterSpec &spec);

    // The camera the server created last for `slot`, or null.
    static sim::SimCamera *Camera(int slot) { return ZmraSimServer_Camera(slot); }
    static int Opens(int slot) { return ZmraSimServer_Opens(slot); }

private:
    static void RemoveAll();
    int next_ = 0;
};

// The braced text form of a class id.
std::wstring ClassIdText(const CLSID &clsid);

// The full path of a module loaded in this process.
std::wstring ModulePath(HMODULE module);

}  // namespace zmra::wintest
