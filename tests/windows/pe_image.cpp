/*
 * Reads a PE file from disk as plain bytes, without loading it, and collects the names it exports
 * and imports. ReadPeTables checks the signatures, hands the section headers to an Image and only
 * then walks the two tables. That order matters: the tables hold relative virtual addresses, which
 * the Image can turn into file offsets only through its sections. Unusable headers give nullopt,
 * while a table that cannot be followed just ends early.
 */
#include "pe_image.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace zmra::wintest {

namespace {

class Image {
public:
    explicit Image(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    bool Read(size_t offset, T &out) const {
        // Compares by subtraction, after making sure the offset is within the file, because offset
        // + sizeof(T) could wrap around.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    std::string Text(size_t offset) const {
        std::string text;
        while (offset < bytes_.size() && bytes_[offset] != '\0') text += bytes_[offset++];
        return text;
    }

    void AddSection(const IMAGE_SECTION_HEADER &section) { sections_.push_back(section); }

    // The file offset of a relative virtual address, if a section holds it.
    std::optional<size_t> Offset(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER &s : sections_) {
            // Falls back to the size in the file when the virtual size is 0. As an example, a
            // section at address 0x1000 with its data at file offset 0x400 maps 0x1010 to 0x410.
            const DWORD size = s.Misc.VirtualSize ? s.Misc.VirtualSize : s.SizeOfRawData;
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size)
                return size_t{s.PointerToRawData} + (rva - s.VirtualAddress);
        }
        return std::nullopt;
    }

    std::string TextAt(DWORD rva) const {
        const std::optional<size_t> at = Offset(rva);
        return at ? Text(*at) : std::string();
    }

private:
    std::vector<char> bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

void ReadExports(const Image &image, const IMAGE_DATA_DIRECTORY &directory, PeTables &tables) {
    // A zero address means that the file has no such table.
    if (directory.VirtualAddress == 0) return;
    IMAGE_EXPORT_DIRECTORY exports{};
    const std::optional<size_t> at = image.Offset(directory.VirtualAddress);
    if (!at || !image.Read(*at, exports)) return;
    const std::optional<size_t> names = image.Offset(exports.AddressOfNames);
    if (!names) return;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        DWORD nameRva = 0;
        if (!image.Read(*names + i * sizeof(DWORD), nameRva)) return;
        tables.exports.push_back(image.TextAt(nameRva));
    }
}

// Thunk is the width of a lookup entry, DWORD or ULONGLONG, and byOrdinal its top bit, which marks
// an import by number.
template <typename Thunk>
void ReadImports(const Image &image, const IMAGE_DATA_DIRECTORY &directory, Thunk byOrdinal,
                 PeTables &tables) {
    if (directory.VirtualAddress == 0) return;
    const std::optional<size_t> at = image.Offset(directory.VirtualAddress);
    if (!at) return;
    for (size_t index = 0;; ++index) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        // The table carries no count; a descriptor without a name ends it.
        if (!image.Read(*at + index * sizeof descriptor, descriptor) || descriptor.Name == 0) return;
        // Creates the entry before any function is read, so a DLL imported only by ordinal is
        // still listed, with no names.
        std::vector<std::string> &names = tables.imports[image.TextAt(descriptor.Name)];
        // The original thunks keep the names even where the other list has been bound to
        // addresses; some linkers leave them 0, and then FirstThunk is used.
        const DWORD lookup = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk
                                                           : descriptor.FirstThunk;
        const std::optional<size_t> thunks = image.Offset(lookup);
        if (!thunks) continue;
        for (size_t t = 0;; ++t) {
            Thunk thunk = 0;
            if (!image.Read(*thunks + t * sizeof thunk, thunk) || thunk == 0) break;
            if (thunk & byOrdinal) continue;
            // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name.
            names.push_back(image.TextAt(static_cast<DWORD>(thunk) + 2));
        }
    }
}

}  // namespace

std::optional<PeTables> ReadPeTables(const std::wstring &path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return std::nullopt;
    // Binary mode matters, as newline translation would shift every offset.
    Image image{std::vector<char>(std::istreambuf_iterator<char>(file), {})};

    IMAGE_DOS_HEADER dos{};
    if (!image.Read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    const size_t nt = static_cast<size_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    WORD magic = 0;
    if (!image.Read(nt, signature) || signature != IMAGE_NT_SIGNATURE) return std::nullopt;
    if (!image.Read(nt + sizeof signature, header)) return std::nullopt;
    const size_t optional = nt + sizeof signature + sizeof header;
    if (!image.Read(optional, magic)) return std::nullopt;

    // Uses the size stored in the file header, since the optional header differs in length between
    // 32-bit and 64-bit files.
    const size_t sections = optional + header.SizeOfOptionalHeader;
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!image.Read(sections + i * sizeof section, section)) return std::nullopt;
        image.AddSection(section);
    }

    PeTables tables;
    // The magic number picks the header layout; the data directories lie at different offsets in
    // the two.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 opt{};
        if (!image.Read(optional, opt)) return std::nullopt;
        tables.is64 = true;
        ReadExports(image, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT], tables);
        ReadImports<ULONGLONG>(image, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT],
                               IMAGE_ORDINAL_FLAG64, tables);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 opt{};
        if (!image.Read(optional, opt)) return std::nullopt;
        ReadExports(image, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT], tables);
        ReadImports<DWORD>(image, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT],
                           IMAGE_ORDINAL_FLAG32, tables);
    } else {
        return std::nullopt;
    }
    return tables;
}

}  // namespace zmra::wintest
