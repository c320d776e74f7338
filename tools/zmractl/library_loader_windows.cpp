// The library loader on Windows: LoadLibraryW and GetProcAddress. 32-bit
// builds export the stdcall-decorated names ("_zMRAEAWB_EnumDevice@4");
// 64-bit builds have one calling convention and plain names.
#include "library_loader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace zmractl {
namespace {

// The bare file name, which DefaultLibraryPath() appends to the executable's directory.
constexpr wchar_t kLibraryFile[] = L"zMRAEAWBCtrl.dll";

// Owns the module handle. Destroying the object unloads the DLL, so the function pointers got from
// Export must not be called after that.
class WindowsLibrary final : public LoadedLibrary {
public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    ~WindowsLibrary() override { FreeLibrary(module_); }

    void *Export(const char *name, int argumentBytes) override {
#if defined(_WIN64)
        (void)argumentBytes;
        return Find(name);
#else
        // For zMRAEAWB_EnumDevice with 4 argument bytes, the first name tried is
        // "_zMRAEAWB_EnumDevice@4" and the second "zMRAEAWB_EnumDevice@4". A wrong byte count
        // makes both lookups fail, and the export then counts as lacking.
        const std::string decorated = std::string("_") + name + "@" + std::to_string(argumentBytes);
        if (void *function = Find(decorated.c_str())) return function;
        // Some linkers drop the leading underscore of the decoration.
        return Find(decorated.c_str() + 1);
#endif
    }

private:
    void *Find(const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(module_, name));
    }
    HMODULE module_;
};

std::wstring Widen(const std::string &text) {
    if (text.empty()) return {};
    // The first call has no buffer and only measures; the second fills a string of that size.
    // Passing the length explicitly keeps a terminating null out of the count. Empty text returns
    // earlier because the system call rejects a length of zero.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to the buffer size means the path was cut off. The empty result leaves
    // DefaultLibraryPath() with the file name alone.
    if (length == 0 || length == MAX_PATH) return {};
    std::wstring text(path, length);
    const size_t slash = text.find_last_of(L"\\/");
    // The slash itself is kept, so a file name can follow directly.
    return slash == std::wstring::npos ? std::wstring{} : text.substr(0, slash + 1);
}

std::string Narrow(const std::wstring &text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::string LoadedLibrary::DefaultLibraryPath() {
    return Narrow(ExecutableDirectory() + kLibraryFile);
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::string &path, std::string &error) {
    const std::string file = path.empty() ? DefaultLibraryPath() : path;
    HMODULE module = LoadLibraryW(Widen(file).c_str());
    if (module == nullptr) {
        error = "cannot load " + file + " (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::make_unique<WindowsLibrary>(module);
}

}  // namespace zmractl
