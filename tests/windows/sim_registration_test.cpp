// The simulated camera's own registration, as regsvr32, zmractl --sim and
// the Python package run it: the keys it writes into the classes root that
// the system device enumerator reads, the counts it takes, and that it
// removes every one of its keys again.
#include "registered_filters.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace zmra::wintest;

namespace {

// Ends in a backslash, so that appending a class id gives that filter's key.
constexpr wchar_t kInstances[] = L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\";

// A text value under the classes root, or "<none>".
std::wstring Value(const std::wstring &key, const wchar_t *name) {
    wchar_t text[512] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return L"<none>";
    return text;
}

bool Exists(const std::wstring &key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

std::wstring Id(int slot) { return ClassIdText(zmra::sim::ServerClassId(slot)); }

// Null when the DLL does not export the name, so a caller has to test the pointer before calling
// it. The step through void * converts between unrelated function pointer types.
template <class Function>
Function ServerEntry(const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"zmra_sim_server.dll"), name)));
}

// clean_ is built before the test body runs and destroyed after TearDown, so the DLL first undoes
// its own registration and RemoveAll then clears whatever is left in the server's slots.
class SimRegistrationTest : public ::testing::Test {
protected:
    void TearDown() override { ZmraSimServer_Unregister(); }
    RegisteredFilters clean_;  // none before, none after
};

TEST_F(SimRegistrationTest, ListsEachCameraAsACaptureFilterServedByThisDll) {
    ASSERT_EQ(ZmraSimServer_Register(3), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 3);
    const std::wstring server = ModulePath(GetModuleHandleW(L"zmra_sim_server.dll"));
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const std::wstring instance = kInstances + Id(slot);
        EXPECT_EQ(Value(instance, L"CLSID"), Id(slot));
        // Names count from 1 while slots count from 0: slot 2 is "zMRA Simulated Camera #3". A
        // camera registered alone has no number, as the next test expects.
        EXPECT_EQ(Value(instance, L"FriendlyName"),
                  L"zMRA Simulated Camera #" + std::to_wstring(slot + 1));
        // Only the slot digit differs between the paths, which keeps them distinct: slot 2 has
        // "&2&0000#" where slot 0 has "&0&0000#".
        EXPECT_EQ(Value(instance, L"DevicePath"),
                  L"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#7&1b2c3d4e&" + std::to_wstring(slot) +
                      L"&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
        const std::wstring inproc = L"CLSID\\" + Id(slot) + L"\\InprocServer32";
        EXPECT_EQ(Value(inproc, nullptr), server);
        EXPECT_EQ(Value(inproc, L"ThreadingModel"), L"Both");
    }
    // Slot 3 is the first one past the three registered.
    EXPECT_FALSE(Exists(kInstances + Id(3)));
}

TEST_F(SimRegistrationTest, FewerCamerasReplaceMoreAndUnregisteringRemovesEveryKey) {
    ASSERT_EQ(ZmraSimServer_Register(4), S_OK);
    // Registering 1 after 4 must also delete the keys of the higher slots; slot 1, the first to
    // go, stands for them below.
    ASSERT_EQ(ZmraSimServer_Register(1), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 1);
    EXPECT_EQ(Value(kInstances + Id(0), L"FriendlyName"), L"zMRA Simulated Camera");
    EXPECT_FALSE(Exists(L"CLSID\\" + Id(1)));
    EXPECT_EQ(ZmraSimServer_Unregister(), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 0);
    EXPECT_FALSE(Exists(kInstances + Id(0)));
    EXPECT_FALSE(Exists(L"CLSID\\" + Id(0)));
}

TEST_F(SimRegistrationTest, CountsOutsideOneToTenAreRefusedAndChangeNothing) {
    ASSERT_EQ(ZmraSimServer_Register(2), S_OK);
    // 0 and 11 lie just outside the accepted range. The count staying at 2 shows that a refused
    // call leaves the earlier registration in place.
    for (int count : {0, -1, 11}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ZmraSimServer_Register(count), E_INVALIDARG);
        EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 2);
    }
    EXPECT_EQ(ZmraSimServer_Register(10), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 10);
}

// regsvr32's entry points: DllRegisterServer one camera, DllInstall the
// count of /i:N, both undone by DllUnregisterServer or DllInstall(FALSE).
TEST_F(SimRegistrationTest, Regsvr32EntryPoints) {
    using Register = HRESULT(STDAPICALLTYPE *)();
    using Install = HRESULT(STDAPICALLTYPE *)(BOOL, LPCWSTR);
    const auto registerServer = ServerEntry<Register>("DllRegisterServer");
    const auto unregisterServer = ServerEntry<Register>("DllUnregisterServer");
    const auto install = ServerEntry<Install>("DllInstall");
    // A fatal check, since calling a null entry point below would crash the test program.
    ASSERT_TRUE(registerServer && unregisterServer && install);

    EXPECT_EQ(registerServer(), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 1);
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 0);

    // The cases run in order with no reset between them, so each refused one expects the 10
    // cameras left by L"10". Null and empty text both mean one camera. "2x" is refused as a whole
    // instead of being read as 2, and 99999999999 does not fit in a 32-bit integer.
    const struct {
        const wchar_t *commandLine;
        HRESULT result;
        int listed;
    } cases[] = {{L"3", S_OK, 3}, {L"", S_OK, 1},          {nullptr, S_OK, 1},
                 {L"10", S_OK, 10}, {L"11", E_INVALIDARG, 10}, {L"2x", E_INVALIDARG, 10},
                 {L"99999999999", E_INVALIDARG, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.commandLine ? c.commandLine : L"(null)");
        EXPECT_EQ(install(TRUE, c.commandLine), c.result);
        EXPECT_EQ(ZmraSimServer_RegisteredCameras(), c.listed);
    }
    EXPECT_EQ(install(FALSE, nullptr), S_OK);
    EXPECT_EQ(ZmraSimServer_RegisteredCameras(), 0);
}

}  // namespace
