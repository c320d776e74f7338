// The library loader on Windows: LoadLibraryW and GetProcAddress. 32-bit
// builds export the stdcall-decorated names ("_zMRAEAWB_EnumDevice@4");
// 64-bit builds have one calling convention and plain names.
#include "host/library_loader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winver.h>

#include <string>
#include <vector>

namespace zmractl {
namespace {

constexpr wchar_t kLibraryFile[] = L"zMRAEAWBCtrl.dll";

// Owns one reference to the module and gives it back in the destructor, so pointers from Export
// must not be used after this object is gone.
class WindowsLibrary final : public LoadedLibrary {
public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    ~WindowsLibrary() override { FreeLibrary(module_); }

    void *Export(const char *name, int argumentBytes) override {
#if defined(_WIN64)
        (void)argumentBytes;
        return Find(name);
#else
        // A function with one 4-byte argument is looked up as "_name@4" and then as "name@4"; a
        // wrong argumentBytes therefore finds nothing, even when the export exists.
        const std::string decorated = std::string("_") + name + "@" + std::to_string(argumentBytes);
        if (void *function = Find(decorated.c_str())) return function;
        // Some linkers drop the leading underscore of the decoration.
        return Find(decorated.c_str() + 1);
#endif
    }

    std::string File() const override;
    std::string FileVersion() const override;

private:
    void *Find(const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(module_, name));
    }
    HMODULE module_;
};

// Converts UTF-8 in two passes, the first only to learn the length. The empty string returns early
// because the conversion call treats a length of zero as an error. The length is passed
// explicitly, so no terminator is counted or written.
std::wstring Widen(const std::string &text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// The folder of the running executable with its trailing separator, so that a file name can be
// appended directly. A result of MAX_PATH means the path was cut off, and it is dropped rather
// than used in part.
std::wstring ExecutableDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return {};
    std::wstring text(path, length);
    const size_t slash = text.find_last_of(L"\\/");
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

// The module's full path, however long. A return equal to the buffer size means truncation, so the
// buffer doubles and the call is repeated: 260, 520, 1040 characters and so on. A path that fits
// reports its length without the terminator, which is always less than the size.
std::wstring ModuleFile(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

std::string WindowsLibrary::File() const { return Narrow(ModuleFile(module_)); }

// "major.minor.patch" of the fixed part of the version resource (the
// fourth, build, number is always 0 in this library's releases).
std::string WindowsLibrary::FileVersion() const {
    const std::wstring file = ModuleFile(module_);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> resource(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, resource.data())) return {};
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    // The block named "\\" is the root, which holds the fixed part. The pointer it yields points
    // into `resource`, so that buffer has to outlive every use of `fixed`.
    if (!VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) ||
        fixed == nullptr || fixedSize < sizeof *fixed)
        return {};
    // Each 32-bit half packs two numbers, the higher one first: 0x00010002 and 0x00030000 give
    // "1.2.3".
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace

size_t DebugLinesWritten() { return 0; }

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
    // From here the WindowsLibrary owns the module, and its destructor frees it.
    return std::make_unique<WindowsLibrary>(module);
}

}  // namespace zmractl
