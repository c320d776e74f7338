// What loading and unloading the DLL do: the apartment of the loading
// thread, enumeration on other threads, and a process that ends with the
// library still loaded.
#include "child_process.h"
#include "system_enumerator.h"

#include <gmock/gmock.h>

#include <objbase.h>

#include <thread>

using namespace zmra;
using namespace zmra::wintest;
using ::testing::HasSubstr;

namespace {

template <typename Body>
void OnNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

// The DLL initialises a single-threaded apartment on the thread that loads
// it, and its unload ends that apartment again: one CoInitializeEx, one
// CoUninitialize.
TEST(Apartment, BelongsToTheLoadingThreadUntilUnload) {
    OnNewThread([] {
        LoadedLibrary library;
        ASSERT_TRUE(library.Loaded());
        // Already initialised, as a single-threaded apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

        library.Unload();
        // Nothing is left of the library's initialisation.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

class ThreadTest : public SystemEnumeratorTest {};

TEST_F(ThreadTest, EnumerationFailsOnAThreadWithoutComAndEmptiesTheTable) {
    Add(L"USB Camera", UsbPath(L"vid_1234&pid_5678&mi_00"));
    ASSERT_EQ(Enumerate(), 1);
    sim::SimCamera *camera = &Camera(0);

    int32_t count = 77;
    OnNewThread([&] { EXPECT_EQ(library_->EnumDevice(&count), ZMRA_ERR_ENUMERATION); });
    EXPECT_EQ(count, 77);
    wchar_t name[64] = {};
    EXPECT_EQ(library_->GetDevicename(0, name, 64), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(library_->SelectDevice(0), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(camera->RefCount(), 1u);  // the table let go of it

    // The loading thread still enumerates.
    EXPECT_EQ(Enumerate(), 1);
}

TEST_F(ThreadTest, AProcessMayEndWithTheLibraryLoaded) {
    Add(L"USB Camera", UsbPath(L"vid_1234&pid_5678&mi_00"));
    const ProgramRun run = RunProgram(L"win_exit_host.exe");
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_THAT(run.output, HasSubstr("EnumDevice 0 count 1"));
    EXPECT_THAT(run.output, HasSubstr("EnableAE 0"));
}

}  // namespace
