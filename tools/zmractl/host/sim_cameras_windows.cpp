// Simulated cameras on Windows: the simulated camera's COM server
// (zmra_sim_server.dll, next to zmractl.exe) registered for the current
// user, one server class per camera, each listed as a capture filter of
// the video-input category. The system device enumerator then opens them
// through COM activation as it opens any camera. The registration is
// removed again when zmractl ends.
#include "host/sim_cameras.h"

#include "service/failure.h"
#include "sim_camera_names.h"
#include "sim_plugged.h"

// The standard headers come before the system's: strsafe.h, which the
// DirectShow headers pull in, poisons names that <string> uses.
#include <string>
#include <vector>

#include "com_server/sim_com_server.h"

namespace zmractl {
namespace {

constexpr wchar_t kServerFile[] = L"zmra_sim_server.dll";
// The video-input category, {860BB310-5D01-11D0-BD3B-00A0C911CE86}.
constexpr wchar_t kVideoInputInstances[] =
    L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";

// Where the class registrations go: the current user's classes, which
// Windows merges into the classes root, so that nothing needs administrator
// rights or outlives the user. Wine does not merge them; there the classes
// root of the user's own prefix takes them instead.
struct ClassesRoot {
    HKEY key;
    const wchar_t *prefix;
};
const ClassesRoot kUserClasses = {HKEY_CURRENT_USER, L"Software\\Classes\\"};
const ClassesRoot kMergedClasses = {HKEY_CLASSES_ROOT, L""};

std::wstring Wide(const std::u16string &text) {
    return std::wstring(text.begin(), text.end());
}

std::wstring ClassIdText(int slot) {
    wchar_t text[40] = {};
    StringFromGUID2(zmra::sim::ServerClassId(slot), text, 40);
    return text;
}

std::wstring ServerPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    const size_t slash = text.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring{} : text.substr(0, slash + 1)) + kServerFile;
}

void SetText(HKEY key, const wchar_t *name, const std::wstring &value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       bytes) != ERROR_SUCCESS) {
        throw Failure(ExitStatus::LibraryUnavailable, "--sim: the registry refused a value");
    }
}

// Creates root\path and writes its values.
template <class Fill>
void WriteKey(const ClassesRoot &root, const std::wstring &path, Fill fill) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root.key, (root.prefix + path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        throw Failure(ExitStatus::LibraryUnavailable,
                      "--sim: cannot register the simulated cameras");
    }
    try {
        fill(key);
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
}

void DeleteTree(const ClassesRoot &root, const std::wstring &parent, const std::wstring &child) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root.key, (root.prefix + parent).c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return;
    RegDeleteTreeW(key, child.c_str());
    RegCloseKey(key);
}

// Every slot, so that a run that was killed leaves nothing listed for the next.
void RemoveAllSlots(const ClassesRoot &root) {
    for (int slot = 0; slot < zmra::sim::kServerSlots; ++slot) {
        const std::wstring id = ClassIdText(slot);
        DeleteTree(root, kVideoInputInstances, id);
        DeleteTree(root, L"CLSID", id);
    }
}

void RegisterSlot(const ClassesRoot &root, int slot, int count, const std::wstring &server) {
    const std::wstring id = ClassIdText(slot);
    WriteKey(root, L"CLSID\\" + id + L"\\InprocServer32", [&](HKEY key) {
        SetText(key, nullptr, server);
        SetText(key, L"ThreadingModel", L"Both");
    });
    WriteKey(root, std::wstring(kVideoInputInstances) + L"\\" + id, [&](HKEY key) {
        SetText(key, L"CLSID", id);
        SetText(key, L"FriendlyName", Wide(zmra::sim::SimFriendlyName(slot, count)));
        SetText(key, L"DevicePath", Wide(zmra::sim::SimDevicePath(slot)));
    });
}

void RemoveSlot(const ClassesRoot &root, int slot) {
    const std::wstring id = ClassIdText(slot);
    DeleteTree(root, kVideoInputInstances, id);
    DeleteTree(root, L"CLSID", id);
}

void RegisterAll(const ClassesRoot &root, int count, const std::vector<bool> &plugged,
                 const std::wstring &server) {
    RemoveAllSlots(root);
    try {
        for (int slot = 0; slot < count; ++slot)
            if (plugged[static_cast<size_t>(slot)]) RegisterSlot(root, slot, count, server);
    } catch (...) {
        RemoveAllSlots(root);
        throw;
    }
}

// Whether the device enumerator, which reads the classes root, sees slot 0.
bool VisibleInClassesRoot() {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kVideoInputInstances) + L"\\" + ClassIdText(0);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// zmractl never reads the cameras' traffic logs, and a long run would grow
// them. The server is loaded here by the path COM loads it from, so both
// share the one module; it stays loaded, as COM keeps it.
void SwitchOffCameraLogs(const std::wstring &server) {
    HMODULE module = LoadLibraryW(server.c_str());
    if (module == nullptr) return;  // COM then reports the missing server
    using SetLogging = void (*)(int);
    auto setLogging =
        reinterpret_cast<SetLogging>(GetProcAddress(module, "ZmraSimServer_SetLogging"));
    if (setLogging != nullptr) setLogging(0);
}

}  // namespace

struct SimCameras::Registration {
    ClassesRoot root = kUserClasses;
    int count = 0;
    std::vector<bool> plugged;
    std::wstring server;
};

SimCameras::SimCameras(int count) : registration_(std::make_unique<Registration>()) {
    static_assert(kMaxCount <= zmra::sim::kServerSlots, "one server class per camera");
    if (count < 1 || count > kMaxCount) {
        throw BadInput("--sim: between 1 and " + std::to_string(kMaxCount) + " cameras");
    }
    const std::wstring server = ServerPath();
    if (GetFileAttributesW(server.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw Failure(ExitStatus::LibraryUnavailable,
                      "--sim: zmra_sim_server.dll, the simulated camera, is not next to zmractl");
    }
    SwitchOffCameraLogs(server);
    registration_->count = count;
    registration_->server = server;
    registration_->plugged = zmra::sim::PluggedCameras(count);
    // Whether the user's classes reach the classes root is tried with every
    // camera; the plugged ones stay.
    const std::vector<bool> all(static_cast<size_t>(count), true);
    RemoveAllSlots(kMergedClasses);  // what a killed run on Wine may have left
    RegisterAll(kUserClasses, count, all, server);
    if (!VisibleInClassesRoot()) {
        RemoveAllSlots(kUserClasses);
        registration_->root = kMergedClasses;
    }
    RegisterAll(registration_->root, count, registration_->plugged, server);
}

int SimCameras::Count() const { return registration_->count; }

bool SimCameras::Plugged(int index) const {
    return registration_->plugged.at(static_cast<size_t>(index));
}

// Each enumeration opens its cameras anew through COM activation, so a
// camera plugged in again is a new one here too.
bool SimCameras::SetPlugged(int index, bool plugged) {
    if (Plugged(index) == plugged) return false;
    registration_->plugged[static_cast<size_t>(index)] = plugged;
    if (plugged) {
        RegisterSlot(registration_->root, index, registration_->count, registration_->server);
    } else {
        RemoveSlot(registration_->root, index);
    }
    return true;
}

bool SimCameras::SyncWithPluggedFile() {
    if (zmra::sim::PluggedFile().empty()) return false;
    const std::vector<bool> wanted = zmra::sim::PluggedCameras(registration_->count);
    bool changed = false;
    for (int index = 0; index < registration_->count; ++index)
        changed = SetPlugged(index, wanted[static_cast<size_t>(index)]) || changed;
    return changed;
}

SimCameras::~SimCameras() {
    RemoveAllSlots(registration_->root);
}

// The registry's listing has no order to put a camera back into.
bool SimCameras::Unplug(int) { return false; }
bool SimCameras::Replug(int) { return false; }

}  // namespace zmractl
