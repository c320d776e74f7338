// Simulated cameras on Windows: the simulated camera's COM server
// (zmra_sim_server.dll, next to zmractl.exe) registers itself for the
// current user as video-input capture devices, one server class per
// camera, through the same registration that regsvr32 runs. The system
// device enumerator then opens them through COM activation as it opens any
// camera. When zmractl ends, the registration that was there before (from
// regsvr32, say) is put back, or the cameras are removed.
#include "host/sim_cameras.h"

#include "service/failure.h"

// The standard headers come before the system's: strsafe.h, which the
// DirectShow headers pull in, poisons names that <string> uses.
#include <atomic>
#include <string>
#include <vector>

#include "com_server/sim_com_server.h"

namespace zmractl {
namespace {

constexpr wchar_t kServerFile[] = L"zmra_sim_server.dll";

std::wstring ServerPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    const size_t slash = text.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring{} : text.substr(0, slash + 1)) + kServerFile;
}

template <class Function>
Function Export(HMODULE server, const char *name) {
    auto function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(server, name)));
    if (function == nullptr) {
        throw Failure(ExitStatus::LibraryUnavailable,
                      std::string("--sim: zmra_sim_server.dll lacks ") + name);
    }
    return function;
}

}  // namespace

// The server stays loaded, as COM keeps it: zmractl and COM activation
// share the one module, loaded by the path the registration names.
struct SimCameras::Registration {
    std::atomic<unsigned> changes{0};
    decltype(&ZmraSimServer_Register) reg = nullptr;
    decltype(&ZmraSimServer_Unregister) unregister = nullptr;
    decltype(&ZmraSimServer_SetListed) setListed = nullptr;
    int before = 0;  // what regsvr32 or another host had listed
    int count = 0;
    std::vector<bool> plugged;
};

SimCameras::SimCameras(int count) : registration_(std::make_unique<Registration>()) {
    static_assert(kMaxCount == zmra::sim::kMaxRegisteredCameras, "as many as the server lists");
    if (count < 1 || count > kMaxCount) {
        throw BadInput("--sim: between 1 and " + std::to_string(kMaxCount) + " cameras");
    }
    const std::wstring path = ServerPath();
    HMODULE server = LoadLibraryW(path.c_str());
    if (server == nullptr) {
        throw Failure(ExitStatus::LibraryUnavailable,
                      "--sim: zmra_sim_server.dll, the simulated camera, is not next to zmractl");
    }
    Registration &registration = *registration_;
    registration.reg = Export<decltype(&ZmraSimServer_Register)>(server, "ZmraSimServer_Register");
    registration.unregister =
        Export<decltype(&ZmraSimServer_Unregister)>(server, "ZmraSimServer_Unregister");
    auto listed = Export<decltype(&ZmraSimServer_RegisteredCameras)>(
        server, "ZmraSimServer_RegisteredCameras");
    // zmractl never reads the cameras' traffic logs, and a long run would
    // grow them.
    Export<decltype(&ZmraSimServer_SetLogging)>(server, "ZmraSimServer_SetLogging")(0);
    registration.setListed = Export<decltype(&ZmraSimServer_SetListed)>(server, "ZmraSimServer_SetListed");
    registration.before = listed();
    if (FAILED(registration.reg(count))) {
        throw Failure(ExitStatus::LibraryUnavailable, "--sim: cannot register the simulated cameras");
    }
    registration.count = count;
    registration.plugged.assign(static_cast<size_t>(count), true);
    SyncWithPluggedFile();
}

int SimCameras::Count() const { return registration_->count; }

unsigned SimCameras::Changes() const { return registration_->changes.load(); }

bool SimCameras::Plugged(int index) const {
    return registration_->plugged.at(static_cast<size_t>(index));
}

// Each enumeration opens its cameras anew through COM activation, so a
// camera plugged in again is a new one here too.
bool SimCameras::SetPlugged(int index, bool plugged) {
    if (Plugged(index) == plugged) return false;
    if (FAILED(registration_->setListed(index, registration_->count, plugged ? 1 : 0))) {
        throw Failure(ExitStatus::LibraryUnavailable, "--sim: the registry refused a simulated camera");
    }
    registration_->plugged[static_cast<size_t>(index)] = plugged;
    ++registration_->changes;
    return true;
}

// The registry's listing has no order to put a camera back into.
bool SimCameras::Unplug(int) { return false; }
bool SimCameras::Replug(int) { return false; }

SimCameras::~SimCameras() {
    if (registration_->before > 0) {
        registration_->reg(registration_->before);
    } else {
        registration_->unregister();
    }
}

}  // namespace zmractl
