// The shipped shared library, loaded and unloaded the way a host does it.
#include "support/registered_cameras.h"
#include "zMRAEAWBCtrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

using zmra::test::DeviceSpec;
using zmra::test::RegisteredCameras;

namespace {

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Load(); }
    void TearDown() override {
        if (handle_ != nullptr) Unload();
    }

    void Load() {
        handle_ = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void Unload() {
        EXPECT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
    }
    // Whether the library is still mapped, so that its unload hook has run
    // once this is false.
    static bool StillLoaded() {
        void *handle = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        return handle != nullptr;
    }

    template <class F>
    F *Function(const char *name) {
        auto *function = reinterpret_cast<F *>(dlsym(handle_, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    std::vector<std::string> Names(int32_t count) {
        auto getName = Function<int32_t(int32_t, zMRA_WCHAR *, int32_t)>("zMRAEAWB_GetDevicename");
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) {
            zMRA_WCHAR buffer[128];
            EXPECT_EQ(getName(i, buffer, 128), ZMRA_OK);
            std::string name;
            for (const zMRA_WCHAR *unit = buffer; *unit != 0; ++unit) name += static_cast<char>(*unit);
            names.push_back(name);
        }
        return names;
    }

    RegisteredCameras cameras_;  // outlives the unload in TearDown
    void *handle_ = nullptr;
};

TEST_F(SharedLibraryTest, ExportsAnswerOnAFreshLoad) {
    auto select = Function<int32_t(int32_t)>("zMRAEAWB_SelectDevice");
    auto sensor = Function<int32_t(int32_t)>("zMRAEAWB_SetSensorType");
    auto enableAe = Function<int32_t()>("zMRAEAWB_EnableAE");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(sensor, nullptr);
    ASSERT_NE(enableAe, nullptr);
    EXPECT_EQ(select(0), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(sensor(1), ZMRA_OK);
    EXPECT_EQ(enableAe(), ZMRA_ERR_WRITE);
}

TEST_F(SharedLibraryTest, OnlyTheLibraryFunctionsAreExported) {
    EXPECT_EQ(dlsym(handle_, "_ZN4zmra6ModuleEv"), nullptr) << "internals stay hidden";
}

TEST_F(SharedLibraryTest, UnloadReleasesEveryCameraTheLibraryHeld) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    DeviceSpec broken;
    broken.friendlyName = "Broken Cam";
    broken.open = DeviceSpec::Open::NoFactory;
    cameras_.Add(broken);
    cameras_.Camera("Desk Cam");

    auto enumerate = Function<int32_t(int32_t *)>("zMRAEAWB_EnumDevice");
    auto select = Function<int32_t(int32_t)>("zMRAEAWB_SelectDevice");
    auto enableAe = Function<int32_t()>("zMRAEAWB_EnableAE");
    ASSERT_TRUE(enumerate && select && enableAe);

    // Twice, so that the second enumeration has the first one's to release.
    for (int round = 0; round < 2; ++round) {
        int32_t count = -1;
        ASSERT_EQ(enumerate(&count), ZMRA_OK);
        ASSERT_EQ(count, 3);
    }
    EXPECT_THAT(Names(3), ::testing::ElementsAre("USB Camera:vid_1234 pid_5678", "Broken Cam", "Desk Cam"));

    ASSERT_EQ(select(2), ZMRA_OK);
    EXPECT_EQ(enableAe(), ZMRA_OK);
    EXPECT_FALSE(cameras_[2].camera->KsRequests().empty());
    EXPECT_TRUE(cameras_[0].camera->KsRequests().empty());
    ASSERT_EQ(select(1), ZMRA_OK);
    EXPECT_EQ(enableAe(), ZMRA_ERR_WRITE) << "a camera that failed to open answers as none";
    cameras_.ExpectReferences([](size_t i) { return i != 1; });

    Unload();
    ASSERT_FALSE(StillLoaded()) << "dlclose left the library mapped";
    cameras_.ExpectOnlyTestReferences();
    EXPECT_EQ(zmra::platform::LiveEnumerationObjects(), 0);

    // A new load starts from an empty table.
    Load();
    EXPECT_EQ(Function<int32_t(int32_t)>("zMRAEAWB_SelectDevice")(0), ZMRA_ERR_BAD_INDEX);
}

// A host that returns from main with the library still loaded, with no
// camera and with several in the table: the unload hook runs after the C
// runtime's exit handlers and must find the module state still there. The
// child's output is where a sanitizer or the allocator says otherwise.
struct ExitRun {
    int status;
    std::string output;
};

ExitRun RunExitHost(int cameras) {
    const std::string command = std::string(ZMRA_EXIT_HOST_PATH) + " " + std::to_string(cameras) + " 2>&1";
    ExitRun run{-1, {}};
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) return run;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, child)) run.output.append(chunk, n);
    run.status = pclose(child);
    return run;
}

class ExitWithLibraryLoaded : public ::testing::TestWithParam<int> {};

TEST_P(ExitWithLibraryLoaded, IsClean) {
    const ExitRun run = RunExitHost(GetParam());
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by a signal\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Cameras, ExitWithLibraryLoaded, ::testing::Values(0, 1, 3, 10),
                         [](const auto &info) { return std::to_string(info.param) + "Cameras"; });

}  // namespace
