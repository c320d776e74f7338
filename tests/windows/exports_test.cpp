// The DLL as a file: its export table, what it imports, and what the
// shipped import library makes a host import.
#include "library_exports.h"
#include "loaded_library.h"
#include "pe_image.h"
#include "registered_filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

using namespace zmra::wintest;
using ::testing::UnorderedElementsAreArray;

namespace {

// Keeps the trailing separator, so a file name can be appended directly. With no separator in the
// path, npos + 1 wraps to 0 and the result is empty, which makes the file name relative.
std::wstring BinDirectory() {
    std::wstring path = ModulePath(nullptr);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Throws so that an unreadable file fails the test at once, instead of the checks running on empty
// tables.
PeTables Tables(const std::wstring &file) {
    std::optional<PeTables> tables = ReadPeTables(BinDirectory() + file);
    if (!tables) throw std::runtime_error("not a readable PE file");
    return *tables;
}

std::string Lower(std::string text) {
    // Takes unsigned char because std::tolower is undefined for negative values other than EOF,
    // which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST(ExportTable, HoldsExactlyTheTwentyFiveFunctions) {
    const PeTables dll = Tables(L"zMRAEAWBCtrl.dll");
    // The DLL must have the same word size as this test, or the test could not load it.
    EXPECT_EQ(dll.is64, sizeof(void *) == 8);
    EXPECT_EQ(dll.exports.size(), 25u);
    EXPECT_THAT(dll.exports, UnorderedElementsAreArray(ExpectedExportNames()));
}

TEST(ExportTable, NamesAreDecoratedOnlyOn32BitWindows) {
    const PeTables dll = Tables(L"zMRAEAWBCtrl.dll");
    // Both spellings are written out here instead of coming from ExportedName, so a mistake in
    // that helper cannot hide itself.
    const bool listed = std::find(dll.exports.begin(), dll.exports.end(), "_zMRAEAWB_GetColorGain@16") !=
                        dll.exports.end();
    const bool plain = std::find(dll.exports.begin(), dll.exports.end(), "zMRAEAWB_GetColorGain") !=
                       dll.exports.end();
    EXPECT_EQ(listed, sizeof(void *) == 4);
    EXPECT_EQ(plain, sizeof(void *) == 8);
}

TEST(ExportTable, EveryNameResolvesWhenTheDllIsLoaded) {
    LoadedLibrary library;
    EXPECT_TRUE(library.Loaded());
}

// The C and C++ run times are linked in: everything the DLL imports comes
// from the system directory.
TEST(Imports, OnlySystemDlls) {
    const PeTables dll = Tables(L"zMRAEAWBCtrl.dll");
    // With no imports the loop below would check nothing and pass.
    ASSERT_FALSE(dll.imports.empty());
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    for (const auto &[name, functions] : dll.imports) {
        SCOPED_TRACE(name);
        const std::wstring path = std::wstring(system) + L"\\" + std::wstring(name.begin(), name.end());
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "not a system DLL";
        // Named separately, since a copy of one of these run times in the system directory would
        // satisfy the check above.
        for (const char *runtime : {"libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libgcc_s_seh-1.dll",
                                    "libgcc_s_sjlj-1.dll", "libwinpthread-1.dll"})
            EXPECT_NE(Lower(name), runtime);
    }
}

// A host linked with the import library imports the functions it calls
// under the names the DLL exports.
TEST(ImportLibrary, LinksHostsToTheExportedNames) {
    const PeTables host = Tables(L"win_linked_host.exe");
    std::vector<std::string> fromLibrary;
    // Compared in lower case because Windows ignores case in DLL names. If no import matches, the
    // list stays empty and the check below fails.
    for (const auto &[name, functions] : host.imports)
        if (Lower(name) == "zmraeawbctrl.dll") fromLibrary = functions;
    EXPECT_THAT(fromLibrary, UnorderedElementsAreArray({ExportedName("zMRAEAWB_EnumDevice", 4),
                                                        ExportedName("zMRAEAWB_SelectDevice", 4),
                                                        ExportedName("zMRAEAWB_SetSensorType", 4)}));
}

}  // namespace
