// The cross-process camera lock on Windows: a named mutex per device path,
// which the library holds for each export's requests. Another holder of
// the mutex (here a thread of the test, which Windows treats as any other
// owner) makes the library's call wait; a holder that ends without letting
// go leaves the mutex abandoned, which the library takes as acquired.
#include "system_enumerator.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <thread>

using namespace zmra;
using namespace zmra::wintest;

namespace {

const std::wstring kPath = UsbPath(L"vid_1d6b&pid_0102&mi_00");

// The mutex's name, as README gives it: the path in lowercase, each
// backslash a slash.
std::wstring MutexName(const std::wstring &path) {
    std::wstring name = L"Local\\zMRAEAWBCtrl camera ";
    for (wchar_t unit : path) name += unit == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(unit));
    return name;
}

class CameraLockTest : public SystemEnumeratorTest {
protected:
    void SetUp() override {
        SystemEnumeratorTest::SetUp();
        Add(L"USB Camera", kPath);
        ASSERT_EQ(Enumerate(), 1);
        ASSERT_EQ(library_->SelectDevice(0), ZMRA_OK);
    }
};

TEST_F(CameraLockTest, ACallWaitsWhileAnotherOwnerHoldsTheCamera) {
    std::atomic<bool> held{false}, released{false};
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(kPath).c_str());
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        held = true;
        Sleep(300);
        EXPECT_EQ(Traffic(0), 0u) << "the library waits for the camera";
        released = true;
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    while (!held) Sleep(1);
    uint8_t value = 0;
    EXPECT_EQ(library_->GetGPIOValue(1, &value), ZMRA_OK);
    EXPECT_TRUE(released) << "the call ran only once the other owner let go";
    holder.join();
}

TEST_F(CameraLockTest, AnAbandonedCameraIsTakenOver) {
    std::thread holder([] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(kPath).c_str());
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
        // Ends owning it: the mutex is abandoned (the handle stays open, as a
        // crashed process's would until the system closes it).
    });
    holder.join();
    uint8_t value = 0;
    EXPECT_EQ(library_->GetGPIOValue(1, &value), ZMRA_OK);
    EXPECT_EQ(library_->SetGPIOValue(1, 0x21), ZMRA_OK);
    EXPECT_EQ(library_->GetGPIOValue(1, &value), ZMRA_OK);
    EXPECT_EQ(value, 0x21);
}

}  // namespace
