// Hostile cameras, as one table: descriptors of every shape, GET_LEN
// answers that make no sense, an errno at each step of a transfer, names
// that are not text, more nodes than the table holds, and a camera pulled
// out in the middle of its calls. Each goes through the shipped library's
// exports; none may crash it, report a failed step as success, or leave a
// descriptor open once the cameras are enumerated away.
#include "uvc_fixture.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using zmra::test::CameraSpec;
using zmra::test::ExtensionUnitSpec;
using zmra::test::FakeNode;
using zmra::test::IoctlFault;
using zmra::test::kOtherUnitGuid;
using zmra::test::kVendorUnitGuid;
using zmra::test::UvcTest;

constexpr uint16_t kPin2Register = 0xF019;  // GPIO pin 2, as the camera keeps it
constexpr uint8_t kRegisterSelector = 3;

struct HostileCase {
    const char *label;
    std::function<void(CameraSpec &)> shape;                // before the camera is added
    std::function<void(zmra::test::UvcTestbed &, FakeNode &)> harm;  // once it is listed and opened
    int32_t read;   // what zMRAEAWB_GetGPIOValue(2) must return
    int32_t write;  // what zMRAEAWB_SetGPIOValue(2, 0x3C) must return
};
void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.label; }

void Fail(FakeNode &node, std::optional<uint8_t> query, int error, int skip = 0) {
    IoctlFault fault;
    fault.request = UVCIOC_CTRL_QUERY;
    fault.query = query;
    fault.error = error;
    fault.skip = skip;
    node.InjectFault(fault);
}

std::vector<HostileCase> Cases() {
    std::vector<HostileCase> cases;
    auto none = [](CameraSpec &) {};
    auto harmless = [](zmra::test::UvcTestbed &, FakeNode &) {};
    // Descriptor shapes.
    cases.push_back({"NoExtensionUnit", [](CameraSpec &s) { s.units = {}; }, harmless, ZMRA_ERR_READ, ZMRA_ERR_WRITE});
    cases.push_back({"OnlyAnotherUnit", [](CameraSpec &s) { s.units = {{3, kOtherUnitGuid}}; }, harmless,
                     ZMRA_ERR_READ, ZMRA_ERR_WRITE});
    cases.push_back({"UnitIdZero", [](CameraSpec &s) { s.units = {{0, kVendorUnitGuid}}; }, harmless, ZMRA_OK,
                     ZMRA_OK});
    cases.push_back({"UnitId255", [](CameraSpec &s) { s.units = {{255, kVendorUnitGuid}}; }, harmless, ZMRA_OK,
                     ZMRA_OK});
    cases.push_back({"HighInterfaceNumber", [](CameraSpec &s) { s.controlInterface = 0x7F; }, harmless, ZMRA_OK,
                     ZMRA_OK});
    // GET_LEN answers.
    for (uint16_t length : {0, 1, 63, 65535}) {
        const int32_t read = length == 0 ? ZMRA_ERR_READ : ZMRA_OK;
        const int32_t write = length == 0 ? ZMRA_ERR_WRITE : ZMRA_OK;
        cases.push_back({length == 0 ? "LengthZero" : length == 1 ? "LengthOne" : length == 63 ? "Length63" : "Length65535",
                         none,
                         [length](zmra::test::UvcTestbed &, FakeNode &node) {
                             node.SetControlLength(kRegisterSelector, length);
                         },
                         // A camera that says another length still answers (or
                         // the driver refuses): never a crash, never a false 0
                         // after a failed step.
                         length == 63 || length == 65535 || length == 1 ? -1 : read,
                         length == 63 || length == 65535 || length == 1 ? -1 : write});
    }
    // An errno at each step of a register transfer.
    for (int error : {EIO, ENODEV, EPIPE, ENOENT, EINVAL, ENOBUFS, EBUSY}) {
        for (uint8_t query : {UVC_GET_LEN, UVC_SET_CUR, UVC_GET_CUR}) {
            // A register write fetches the camera's reply too: every step
            // is part of both.
            cases.push_back({"Errno", none,
                             [error, query](zmra::test::UvcTestbed &, FakeNode &node) { Fail(node, query, error); },
                             ZMRA_ERR_READ, ZMRA_ERR_WRITE});
        }
    }
    // Names that are not clean text.
    for (const char *name : {"", "\xff\xfe\x80 bad UTF-8 \xc3", "tab\tand\x1b[31mescape", "\xf0\x9f\x93\xb7 camera"}) {
        cases.push_back({"Name", [name](CameraSpec &s) { s.name = name; }, harmless, ZMRA_OK, ZMRA_OK});
    }
    cases.push_back({"VeryLongName", [](CameraSpec &s) { s.name = std::string(3000, 'n'); }, harmless, ZMRA_OK,
                     ZMRA_OK});
    // Pulled out: the node goes and every request answers ENODEV.
    cases.push_back({"UnpluggedMidway", none,
                     [](zmra::test::UvcTestbed &bed, FakeNode &node) {
                         bed.RemoveDeviceFile(0);
                         Fail(node, std::nullopt, ENODEV);
                     },
                     ZMRA_ERR_READ, ZMRA_ERR_WRITE});
    return cases;
}

class UvcHostileDevice : public UvcTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(UvcHostileDevice, NeverCrashesLiesOrLeaks) {
    const HostileCase &c = GetParam();
    CameraSpec spec;
    c.shape(spec);
    FakeNode &node = bed_.AddUsbCamera(spec);
    // Only a camera with the vendor unit has a controller behind it.
    if (std::any_of(spec.units.begin(), spec.units.end(), [](const ExtensionUnitSpec &unit) {
            return std::memcmp(unit.guid, kVendorUnitGuid, 16) == 0;
        }))
        node.Camera().SetControllerRegister(kPin2Register, 0x5A);

    ASSERT_EQ(host_.Enumerate(), 1);
    zMRA_WCHAR name[4096] = {};
    EXPECT_EQ(host_.Function<int32_t(int32_t, zMRA_WCHAR *, int32_t)>("zMRAEAWB_GetDevicename")(0, name, 4096),
              ZMRA_OK)
        << "a name of any bytes is still a name";
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    c.harm(bed_, node);

    uint8_t value = 0;
    const int32_t read = host_.GetGpio(2, &value);
    const int32_t write = host_.SetGpio(2, 0x3C);
    // -1 in the table: either answer will do, as long as it is one of the two.
    if (c.read != -1) { EXPECT_EQ(read, c.read); }
    if (c.write != -1) { EXPECT_EQ(write, c.write); }
    EXPECT_TRUE(read == ZMRA_OK || read == ZMRA_ERR_READ) << read;
    EXPECT_TRUE(write == ZMRA_OK || write == ZMRA_ERR_WRITE) << write;
    if (read == ZMRA_OK && c.read == ZMRA_OK) { EXPECT_EQ(value, 0x5A); }
    // Every failed ioctl ended the call as a failure.
    bool failedStep = false;
    for (const zmra::test::IoctlRecord &query : node.Queries()) failedStep |= query.error != 0;
    if (failedStep) { EXPECT_TRUE(read != ZMRA_OK || write != ZMRA_OK); }

    // Enumerated away, the camera leaves no descriptor behind.
    if (access((bed_.Root() + "/dev/video0").c_str(), F_OK) == 0) bed_.RemoveDeviceFile(0);
    EXPECT_GE(host_.Enumerate(), 0);
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UvcHostileDevice, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.label) + "_" + std::to_string(info.index);
                         });

// More nodes than the table holds: ten are opened, the rest only walked
// past, and every descriptor goes with the next enumeration.
// (umockdev's preload tracks some fifty descriptors at a time: 40 nodes.)
TEST_F(UvcTest, TwentyCamerasOf40NodesOpenTenAndLeakNone) {
    for (int i = 0; i < 20; ++i) {
        CameraSpec spec;
        spec.port = "1-" + std::to_string(i + 1);
        spec.captureNode = 2 * i;
        spec.metadataNode = 2 * i + 1;
        bed_.AddUsbCamera(spec);
    }
    ASSERT_EQ(host_.Enumerate(), ZMRA_MAX_DEVICES);
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), ZMRA_MAX_DEVICES);
    for (int i = 0; i < 20; ++i) bed_.RemoveDeviceFile(2 * i);
    EXPECT_EQ(host_.Enumerate(), ZMRA_MAX_DEVICES) << "the nodes are listed, unopened";
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
}

}  // namespace
