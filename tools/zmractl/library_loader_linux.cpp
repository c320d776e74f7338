// The library loader on Linux: dlopen and dlsym. While the library is
// loaded, what it and its platform layer write to the debug output (why a
// camera could not be opened, a bad ZMRA_SIM) goes to standard error.
#include "library_loader.h"

#include "platform/linux/device_registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>

namespace zmractl {
namespace {

constexpr char kLibraryFile[] = "libzMRAEAWBCtrl.so";

// The library's messages are ASCII; anything else shows as '?'.
void ToStandardError(const std::u16string &text) {
    std::string line = "zmractl: ";
    for (char16_t unit : text) line += unit < 0x80 ? static_cast<char>(unit) : '?';
    if (line.back() != '\n') line += '\n';
    std::cerr << line << std::flush;
}

class DlLibrary final : public LoadedLibrary {
public:
    explicit DlLibrary(void *handle) : handle_(handle) { zmra::platform::SetDebugOutputSink(ToStandardError); }
    ~DlLibrary() override {
        dlclose(handle_);
        zmra::platform::SetDebugOutputSink(nullptr);
    }

    void *Export(const char *name, int) override { return dlsym(handle_, name); }

private:
    void *handle_;
};

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string{} : text.substr(0, slash + 1);
}

}  // namespace

std::string LoadedLibrary::DefaultLibraryPath() {
    return ExecutableDirectory() + kLibraryFile;
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::Load(const std::string &path, std::string &error) {
    const std::string file = path.empty() ? DefaultLibraryPath() : path;
    // RTLD_LOCAL keeps the library's symbols to itself, as for any plug-in.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + file;
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle);
}

}  // namespace zmractl
