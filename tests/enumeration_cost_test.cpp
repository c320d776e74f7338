// What an enumeration costs the heap once the table's names have been
// sized: nothing beyond what the platform allocates for the same walk.
// (On Windows the Wine suites enumerate through the system's own
// enumerator; this suite registers devices with the Linux stand-in.)
#include "api/module_state.h"
#include "support/allocation_counter.h"
#include "support/registered_cameras.h"
#include "zMRAEAWBCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zmra;
using namespace zmra::test;

namespace {

// The walk the platform needs for one enumeration, by hand: what the
// platform allocates for its enumerators, monikers and property bags.
void WalkByHand(std::vector<IBaseFilter *> &opened) {
    ICreateDevEnum *system = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void **>(&system)),
              S_OK);
    IEnumMoniker *monikers = nullptr;
    ASSERT_EQ(system->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                         reinterpret_cast<void **>(&bag)),
                  S_OK);
        VARIANT name;
        VARIANT path;
        VariantInit(&name);
        VariantInit(&path);
        bag->Read(ZMRA_TEXT("FriendlyName"), &name, nullptr);
        bag->Read(ZMRA_TEXT("DevicePath"), &path, nullptr);
        IBaseFilter *filter = nullptr;
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter));
        opened.push_back(filter);
        VariantClear(&name);
        VariantClear(&path);
        bag->Release();
        moniker->Release();
    }
    monikers->Release();
    system->Release();
}

class EnumerationCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleLoad();
        for (int i = 0; i < kMaxDevices; ++i) {
            cameras_.Camera("Camera " + std::to_string(i), "vid_1d6b&pid_010" + std::to_string(i));
            cameras_[i].camera->SetLogging(false);
        }
    }
    void TearDown() override {
        ModuleUnload();
        cameras_.ExpectOnlyTestReferences();
    }

    RegisteredCameras cameras_;
};

// Once a first enumeration has sized the names, a second allocates only
// what the platform allocates for the same walk.
TEST_F(EnumerationCostTest, AllocatesNothingOfItsOwnOnceCalled) {
    int32_t count = 0;
    ASSERT_EQ(zMRAEAWB_EnumDevice(&count), ZMRA_OK);
    ASSERT_EQ(count, kMaxDevices);

    size_t platformOnly = 0;
    std::vector<IBaseFilter *> opened;
    opened.reserve(kMaxDevices);
    {
        CountAllocations allocations;
        WalkByHand(opened);
        platformOnly = allocations.Count();
    }
    for (IBaseFilter *filter : opened) filter->Release();
    ASSERT_EQ(opened.size(), size_t{kMaxDevices});

    CountAllocations allocations;
    ASSERT_EQ(zMRAEAWB_EnumDevice(&count), ZMRA_OK);
    EXPECT_EQ(allocations.Count(), platformOnly);
    EXPECT_EQ(count, kMaxDevices);
}

}  // namespace
