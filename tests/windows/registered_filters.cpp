/*
 * Writes and removes the registry keys that present simulated cameras to the system as video-input
 * filters. Add writes up to two keys for a slot: the class's InprocServer32 key, through which COM
 * finds the server DLL, and the category's instance key, which names that class. RemoveAll deletes
 * both for every slot and resets the server, and it runs at construction and destruction alike. A
 * failed write throws, while removal passes over keys that are not there.
 */
#include "registered_filters.h"

#include <stdexcept>

namespace zmra::wintest {

namespace {

// {860BB310-5D01-11D0-BD3B-00A0C911CE86}, written out: the test does not
// take the category from the headers the library is built with.
constexpr wchar_t kVideoInputInstances[] =
    L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";

// The registry view of this process: 32-bit classes live in their own view
// of a 64-bit prefix.
constexpr REGSAM kOwnView = sizeof(void *) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

void Check(LSTATUS status, const wchar_t *what) {
    if (status != ERROR_SUCCESS) {
        std::string text = "registry: ";
        for (const wchar_t *c = what; *c; ++c) text += static_cast<char>(*c);
        throw std::runtime_error(text + " failed with " + std::to_string(status));
    }
}

class Key {
public:
    explicit Key(const std::wstring &path) {
        Check(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE | kOwnView,
                              nullptr, &key_, nullptr),
              path.c_str());
    }
    // Runs only after the constructor has finished, so key_ is open here; when Check throws in the
    // constructor there is no handle to close.
    ~Key() { RegCloseKey(key_); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    // name null: the key's default value.
    void SetText(const wchar_t *name, const std::wstring &value) {
        // The size of a REG_SZ value is in bytes and includes the terminating null: "Both" takes
        // (4 + 1) * 2 = 10.
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        Check(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             bytes),
              name ? name : L"(default)");
    }

private:
    HKEY key_ = nullptr;
};

// Deletes child with all its subkeys. An absent parent or child is no error, because RemoveAll
// also visits slots that were never registered.
void DeleteTree(const std::wstring &parent, const std::wstring &child) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, parent.c_str(), 0, KEY_ALL_ACCESS | kOwnView, &key) !=
        ERROR_SUCCESS)
        return;
    RegDeleteTreeW(key, child.c_str());
    RegCloseKey(key);
}

std::wstring ServerPath() {
    // The server is linked into this process, so COM activation finds the
    // very module whose cameras the test examines.
    return ModulePath(GetModuleHandleW(L"zmra_sim_server.dll"));
}

}  // namespace

std::wstring ClassIdText(const CLSID &clsid) {
    // The braced form has 38 characters, so 40 leaves room for the terminating null.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    // The returned length leaves out the null, so this trims the unused rest of the buffer; a
    // failed call returns 0 and gives an empty path.
    path.resize(length);
    return path;
}

RegisteredFilters::RegisteredFilters() { RemoveAll(); }

RegisteredFilters::~RegisteredFilters() { RemoveAll(); }

void RegisteredFilters::RemoveAll() {
    for (int slot = 0; slot < sim::kServerSlots; ++slot) {
        const std::wstring id = ClassIdText(sim::ServerClassId(slot));
        DeleteTree(kVideoInputInstances, id);
        DeleteTree(L"CLSID", id);
    }
    ZmraSimServer_Reset();
}

int RegisteredFilters::Add(const FilterSpec &spec) {
    // Checked before any key is written. Slots are handed out upwards and not reused within one
    // object.
    if (next_ >= sim::kServerSlots) throw std::runtime_error("no slot left");
    const int slot = next_++;
    const std::wstring id = ClassIdText(sim::ServerClassId(slot));

    if (spec.open != FilterSpec::Open::Unregistered) {
        Key server(L"CLSID\\" + id + L"\\InprocServer32");
        server.SetText(nullptr, ServerPath());
        server.SetText(L"ThreadingModel", L"Both");
    }
    // The class stays registered, so activation gets as far as the server and the failure is the
    // server's own.
    if (spec.open == FilterSpec::Open::Refused) ZmraSimServer_SetOpenResult(slot, E_FAIL);

    Key instance(std::wstring(kVideoInputInstances) + L"\\" + id);
    instance.SetText(L"CLSID", id);
    if (spec.friendlyName) instance.SetText(L"FriendlyName", *spec.friendlyName);
    if (spec.devicePath) instance.SetText(L"DevicePath", *spec.devicePath);
    return slot;
}

}  // namespace zmra::wintest
