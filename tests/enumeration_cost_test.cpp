// What an enumeration costs the heap once the table's names have been
// sized: nothing beyond what the platform allocates for the same walk.
// (On Windows the Wine suites enumerate through the system's own
// enumerator; this suite registers devices with the Linux stand-in.)
// And what the platform's uvcvideo source costs on umockdev's testbed:
// the device nodes it opens and what a repeated call allocates, against
// the number of nodes and cameras.
#include "api/module_state.h"
#include "platform/linux/device_registry.h"
#include "support/allocation_counter.h"
#include "support/registered_cameras.h"
#include "uvc_testbed.h"
#include "zMRAEAWBCtrl.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zmra;
using namespace zmra::test;
using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::IoctlRecord;
using zmra::test::UvcTestbed;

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

// Opens of the testbed's device nodes, as inotify sees them.
class DeviceOpens {
public:
    explicit DeviceOpens(const std::string &devices) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, devices.c_str(), IN_OPEN), 0);
    }
    ~DeviceOpens() { close(fd_); }
    DeviceOpens(const DeviceOpens &) = delete;
    DeviceOpens &operator=(const DeviceOpens &) = delete;

    // Opens since the last call.
    size_t Take() {
        size_t opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_OPEN) != 0) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_;
};

struct UvcCost {
    size_t opens = 0;        // device nodes opened by a repeated call
    size_t allocations = 0;  // operator new calls of a repeated call
    size_t queries = 0;      // ioctls the listing itself made (QUERYCAP)
    int32_t listed = 0;
};

// `cameras` uvcvideo cameras, each a capture and a metadata node.
class UvcEnumerationCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZMRA_SIM");
        platform::ClearVideoInputDevices();
        ModuleLoad();
    }
    void TearDown() override {
        ModuleUnload();
        EXPECT_EQ(platform::LiveEnumerationObjects(), 0);
    }

    UvcCost Measure(int cameras) {
        UvcTestbed bed;
        std::vector<FakeNode *> nodes;
        for (int i = 0; i < cameras; ++i) {
            CameraSpec spec;
            spec.port = "1-" + std::to_string(i + 1);
            spec.name = "Camera " + std::to_string(i);
            spec.captureNode = 2 * i;
            spec.metadataNode = 2 * i + 1;
            nodes.push_back(&bed.AddUsbCamera(spec));
            nodes.push_back(bed.Node(2 * i + 1));
        }
        DeviceOpens opens(bed.Root() + "/dev");
        UvcCost cost;
        EXPECT_EQ(zMRAEAWB_EnumDevice(&cost.listed), ZMRA_OK);  // sizes names, fills the listing's memory
        opens.Take();
        for (FakeNode *node : nodes) node->ClearLog();
        {
            CountAllocations allocations;
            EXPECT_EQ(zMRAEAWB_EnumDevice(&cost.listed), ZMRA_OK);
            cost.allocations = allocations.Count();
        }
        cost.opens = opens.Take();
        for (FakeNode *node : nodes)
            for (const IoctlRecord &record : node->Log()) cost.queries += record.request == VIDIOC_QUERYCAP;
        ModuleUnload();  // the filters go before the testbed
        ModuleLoad();
        return cost;
    }
};

TEST_F(UvcEnumerationCostTest, OpensOnlyTheCamerasItListsAndCostsLittleMoreForMoreNodes) {
    const UvcCost ten = Measure(5);     // 10 nodes
    const UvcCost fifty = Measure(25);  // 50 nodes
    EXPECT_EQ(ten.listed, 5);
    EXPECT_EQ(fifty.listed, kMaxDevices);
    RecordProperty("allocations_10_nodes", static_cast<int>(ten.allocations));
    RecordProperty("allocations_50_nodes", static_cast<int>(fifty.allocations));

    EXPECT_EQ(ten.queries, 0u) << "uvcvideo's nodes are decided from sysfs";
    EXPECT_EQ(fifty.queries, 0u);
    EXPECT_EQ(ten.opens, 5u) << "each listed camera is opened once, by its entry";
    EXPECT_EQ(fifty.opens, size_t{kMaxDevices}) << "nodes past the tenth camera are not opened";

    EXPECT_LE(ten.allocations, 2u * 5) << "at most 2 allocations per listed camera";
    EXPECT_LE(fifty.allocations, 2u * kMaxDevices);
    EXPECT_LE(fifty.allocations, 2 * ten.allocations) << "50 nodes cost at most twice 10 nodes";
    EXPECT_LE(fifty.opens, 2 * ten.opens);
}

}  // namespace
