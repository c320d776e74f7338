// The library loader on Linux: dlopen and dlsym. While the library is
// loaded, what it and its platform layer write to the debug output (why a
// camera could not be opened, a bad ZMRA_SIM) goes to standard error.
#include "host/library_loader.h"

#include "platform/linux/device_registry.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iostream>

namespace zmractl {
namespace {

constexpr char kLibraryFile[] = "libzMRAEAWBCtrl.so";

std::atomic<size_t> &DebugLines() {
    static std::atomic<size_t> lines{0};
    return lines;
}

// The library's messages are ASCII; anything else shows as '?'.
void ToStandardError(const std::u16string &text) {
    ++DebugLines();
    std::string line = "zmractl: ";
    for (char16_t unit : text) line += unit < 0x80 ? static_cast<char>(unit) : '?';
    if (line.back() != '\n') line += '\n';
    std::cerr << line << std::flush;
}

// The library's version note: owner "zMRAEAWBCtrl", type 1, the version
// text as its description (written by src/api/version_note_linux.cpp).
constexpr char kVersionNoteOwner[] = "zMRAEAWBCtrl";
constexpr ElfW(Word) kVersionNoteType = 1;

struct NoteSearch {
    const link_map *object;
    std::string version;
};

size_t Padded(size_t size, size_t alignment) { return (size + alignment - 1) & ~(alignment - 1); }

// The version note among the notes of one PT_NOTE segment, or "".
std::string FindVersionNote(const char *at, const char *end, size_t alignment) {
    while (static_cast<size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, at, sizeof header);
        const char *name = at + sizeof header;
        const size_t nameSpace = Padded(header.n_namesz, alignment);
        const size_t descriptionSpace = Padded(header.n_descsz, alignment);
        if (nameSpace + descriptionSpace > static_cast<size_t>(end - name)) break;
        const char *description = name + nameSpace;
        if (header.n_type == kVersionNoteType && header.n_namesz == sizeof kVersionNoteOwner &&
            std::memcmp(name, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0) {
            return std::string(description, strnlen(description, header.n_descsz));
        }
        at = description + descriptionSpace;
    }
    return {};
}

int SearchObject(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<NoteSearch *>(data);
    if (info->dlpi_addr != search->object->l_addr ||
        std::strcmp(info->dlpi_name, search->object->l_name) != 0)
        return 0;  // another object; go on
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_NOTE) continue;
        const char *start = reinterpret_cast<const char *>(info->dlpi_addr + segment.p_vaddr);
        search->version =
            FindVersionNote(start, start + segment.p_memsz, segment.p_align == 8 ? 8 : 4);
        if (!search->version.empty()) break;
    }
    return 1;  // found the object
}

class DlLibrary final : public LoadedLibrary {
public:
    explicit DlLibrary(void *handle) : handle_(handle) {
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &object_) != 0) object_ = nullptr;
        zmra::platform::SetDebugOutputSink(ToStandardError);
    }
    ~DlLibrary() override {
        dlclose(handle_);
        zmra::platform::SetDebugOutputSink(nullptr);
    }

    void *Export(const char *name, int) override { return dlsym(handle_, name); }

    std::string File() const override { return object_ != nullptr ? object_->l_name : ""; }

    std::string FileVersion() const override {
        if (object_ == nullptr) return {};
        NoteSearch search{object_, {}};
        dl_iterate_phdr(SearchObject, &search);
        return search.version;
    }

private:
    void *handle_;
    link_map *object_ = nullptr;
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

size_t DebugLinesWritten() { return DebugLines().load(); }

std::string LoadedLibrary::DefaultLibraryPath() {
    const std::string directory = ExecutableDirectory();
    const std::string besideTool = directory + kLibraryFile;
#if defined(ZMRACTL_INSTALLED_LIBRARY)
    // Installed: bin/zmractl finds lib/libzMRAEAWBCtrl.so.1 relative to itself.
    if (access(besideTool.c_str(), F_OK) != 0) return directory + ZMRACTL_INSTALLED_LIBRARY;
#endif
    return besideTool;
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
