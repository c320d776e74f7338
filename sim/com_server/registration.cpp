/*
 * Writes, removes and probes the registry entries that list the cameras. A slot is registered as a
 * COM class and then as an instance of the video-input category. RegisterCameras and
 * SetCameraListed clear old entries, write to the current user's classes and check through the
 * classes root whether the entry shows up; if it does not, they take it back and write to the
 * classes root itself. Registry status codes travel up to these two, which turn them into
 * HRESULTs.
 */
#include "com_server/registration.h"

#include "com_server/sim_com_server.h"
#include "sim_camera_names.h"

#include <string>

namespace zmra::sim::server {
namespace {

// The video-input category, {860BB310-5D01-11D0-BD3B-00A0C911CE86}, whose
// instances the system device enumerator lists beside the hardware.
constexpr wchar_t kVideoInputInstances[] =
    L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";

// The current user's classes, which Windows merges into the classes root:
// nothing needs administrator rights, and nothing outlives the user. Wine
// does not merge them; there the classes root of the user's own prefix
// takes the registration instead.
struct ClassesRoot {
    HKEY key;
    // Goes before each path: CLSID\X becomes Software\Classes\CLSID\X under HKEY_CURRENT_USER and
    // stays CLSID\X under the classes root.
    const wchar_t *prefix;
};
const ClassesRoot kUserClasses = {HKEY_CURRENT_USER, L"Software\\Classes\\"};
const ClassesRoot kMergedClasses = {HKEY_CLASSES_ROOT, L""};

std::wstring Wide(const std::u16string &text) {
    // Each UTF-16 unit becomes one wchar_t, which has the same 16 bits on Windows.
    return std::wstring(text.begin(), text.end());
}

std::wstring ClassIdText(int slot) {
    // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(ServerClassId(slot), text, 40);
    return text;
}

std::wstring InstancePath(int slot) {
    return std::wstring(kVideoInputInstances) + L"\\" + ClassIdText(slot);
}

class Key {
public:
    Key(const ClassesRoot &root, const std::wstring &path) {
        // Creates the key with any missing parents, or opens an existing one. A failure stays in
        // status_, turns each later Set into a no-op and comes out of Status.
        status_ = RegCreateKeyExW(root.key, (root.prefix + path).c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key_, nullptr);
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    // name null: the key's default value. The first failure sticks.
    Key &Set(const wchar_t *name, const std::wstring &value) {
        if (status_ != ERROR_SUCCESS) return *this;
        // REG_SZ data is sized in bytes, terminator included: "Both" is 5 characters of 2 bytes,
        // so 10.
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        status_ = RegSetValueExW(key_, name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(value.c_str()), bytes);
        return *this;
    }
    LSTATUS Status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_SUCCESS;
};

void DeleteTree(const ClassesRoot &root, const std::wstring &parent, const std::wstring &child) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root.key, (root.prefix + parent).c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return;
    // The result is dropped, because a child that does not exist is an ordinary case when
    // clearing.
    RegDeleteTreeW(key, child.c_str());
    RegCloseKey(key);
}

void RemoveSlot(const ClassesRoot &root, int slot) {
    const std::wstring id = ClassIdText(slot);
    DeleteTree(root, kVideoInputInstances, id);
    DeleteTree(root, L"CLSID", id);
}

// Every slot, so that a registration of more cameras, or one left by a
// run that was killed, goes too.
void RemoveAllSlots(const ClassesRoot &root) {
    for (int slot = 0; slot < kServerSlots; ++slot) RemoveSlot(root, slot);
}

LSTATUS RegisterSlot(const ClassesRoot &root, int slot, int count, const std::wstring &server) {
    const std::wstring id = ClassIdText(slot);
    // The class goes in before the instance entry, so the camera is listed only once its server is
    // in place. The temporary Key closes at the end of the statement.
    const LSTATUS status = Key(root, L"CLSID\\" + id + L"\\InprocServer32")
                               .Set(nullptr, server)
                               .Set(L"ThreadingModel", L"Both")
                               .Status();
    if (status != ERROR_SUCCESS) return status;
    return Key(root, InstancePath(slot))
        .Set(L"CLSID", id)
        .Set(L"FriendlyName", Wide(SimFriendlyName(slot, count)))
        .Set(L"DevicePath", Wide(SimDevicePath(slot)))
        .Status();
}

LSTATUS RegisterAll(const ClassesRoot &root, int count, const std::wstring &server) {
    for (int slot = 0; slot < count; ++slot) {
        const LSTATUS status = RegisterSlot(root, slot, count, server);
        if (status != ERROR_SUCCESS) {
            // Slots before the failing one are already written; clearing them keeps a partial set
            // from staying listed.
            RemoveAllSlots(root);
            return status;
        }
    }
    return ERROR_SUCCESS;
}

// Whether the device enumerator, which reads the classes root, sees `slot`.
bool Listed(int slot) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, InstancePath(slot).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

HRESULT RegisterCameras(int count, const wchar_t *serverPath) {
    if (count < 1 || count > kMaxRegisteredCameras || serverPath == nullptr) return E_INVALIDARG;
    // Comes after the argument check, so a rejected call leaves the existing listing alone.
    UnregisterCameras();
    LSTATUS status = RegisterAll(kUserClasses, count, serverPath);
    // Slot 0 stands for the rest: count is at least 1, so it was just written, and all slots go to
    // the same root.
    if (status == ERROR_SUCCESS && !Listed(0)) {
        RemoveAllSlots(kUserClasses);
        status = RegisterAll(kMergedClasses, count, serverPath);
    }
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT SetCameraListed(int slot, int count, bool listed, const wchar_t *serverPath) {
    if (count < 1 || count > kMaxRegisteredCameras || slot < 0 || slot >= count || serverPath == nullptr)
        return E_INVALIDARG;
    // An earlier registration may have landed in either root, so both are cleared.
    RemoveSlot(kUserClasses, slot);
    RemoveSlot(kMergedClasses, slot);
    if (!listed) return S_OK;
    LSTATUS status = RegisterSlot(kUserClasses, slot, count, serverPath);
    if (status == ERROR_SUCCESS && !Listed(slot)) {
        RemoveSlot(kUserClasses, slot);
        status = RegisterSlot(kMergedClasses, slot, count, serverPath);
    }
    // For example, ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterCameras() {
    RemoveAllSlots(kUserClasses);
    RemoveAllSlots(kMergedClasses);
    return S_OK;
}

int RegisteredCameras() {
    int count = 0;
    while (count < kServerSlots && Listed(count)) ++count;
    return count;
}

}  // namespace zmra::sim::server
