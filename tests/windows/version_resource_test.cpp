// The DLL's version resource, read back through the system's version API
// (version.dll), as Explorer's file properties and installers read it.
#include "registered_filters.h"
#include "zMRAEAWBCtrl_config.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winver.h>

#include <string>
#include <vector>

using namespace zmra::wintest;

namespace {

// A null module stands for the running test program, so the DLL is expected in the same directory.
// The + 1 keeps the separator: in C:\t\a.exe the last one is at index 4, and 5 characters are
// kept. With no separator, npos + 1 wraps to 0 and the bare file name remains.
std::wstring DllPath() {
    const std::wstring self = ModulePath(nullptr);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"zMRAEAWBCtrl.dll";
}

class VersionResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = DllPath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // The size is 0 when the file is missing or has no version resource. A fatal failure in
        // SetUp keeps the test body from running on an empty buffer.
        ASSERT_GT(size, 0u) << "the DLL has no version resource";
        resource_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, resource_.data()));
    }

    const VS_FIXEDFILEINFO *Fixed() {
        void *value = nullptr;
        UINT size = 0;
        if (!VerQueryValueW(resource_.data(), L"\\", &value, &size) || size < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO *>(value);
    }

    // A value of the U.S. English, Unicode string table; "<none>" when absent.
    std::wstring String(const std::wstring &name) {
        void *value = nullptr;
        UINT length = 0;
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
        // In the key, 0409 is the language and 04B0 is code page 1200 in hexadecimal.
        if (!VerQueryValueW(resource_.data(), key.c_str(), &value, &length) || value == nullptr)
            return L"<none>";
        return std::wstring(static_cast<const wchar_t *>(value));
    }

    // VerQueryValueW returns pointers into this buffer, so what Fixed returns is valid only while
    // the buffer is unchanged.
    std::vector<unsigned char> resource_;
};

TEST_F(VersionResourceTest, FixedPartHoldsTheLibrarysVersion) {
    const VS_FIXEDFILEINFO *fixed = Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, the more significant one in the high word: version 1.2.3
    // gives 0x00010002 here and 0x00030000 below, with the fourth part 0.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(ZMRA_VERSION_MAJOR << 16 | ZMRA_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(ZMRA_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

// The optimised build is the one that ships; only a debug build is marked
// as one, as Explorer shows it.
TEST_F(VersionResourceTest, FileFlagsMarkOnlyADebugBuild) {
    const VS_FIXEDFILEINFO *fixed = Fixed();
    ASSERT_NE(fixed, nullptr);
#ifdef NDEBUG
    // NDEBUG is that of the test's own build, so the test and the DLL have to be built in the same
    // configuration.
    EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
#else
    EXPECT_NE(fixed->dwFileFlags & VS_FF_DEBUG, 0u);
#endif
}

TEST_F(VersionResourceTest, StringsNameTheFileAndItsVersion) {
    // The empty wide literal in front of ZMRA_VERSION_STRING widens it, as adjacent literals join
    // into one wide string.
    const struct {
        const wchar_t *name;
        std::wstring expected;
    } strings[] = {
        {L"FileVersion", L"" ZMRA_VERSION_STRING},
        {L"ProductVersion", L"" ZMRA_VERSION_STRING},
        {L"ProductName", L"zMRAEAWBCtrl"},
        {L"OriginalFilename", L"zMRAEAWBCtrl.dll"},
        {L"FileDescription", L"zMRA camera control library"},
    };
    for (const auto &string : strings) {
        // Narrows character by character, which is enough for these ASCII names.
        SCOPED_TRACE(std::string(string.name, string.name + wcslen(string.name)));
        EXPECT_EQ(String(string.name), string.expected);
    }
}

}  // namespace
