// The shipped shared library, loaded and unloaded the way a host does it.
#include "zMRAEAWBCtrl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) EXPECT_EQ(dlclose(handle_), 0);
    }
    template <class F>
    F *Function(const char *name) {
        return reinterpret_cast<F *>(dlsym(handle_, name));
    }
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

}  // namespace
