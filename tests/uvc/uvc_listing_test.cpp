// Which V4L2 nodes the uvcvideo source lists, in what order, under which
// names; which it decides from sysfs and which it has to open; one entry
// per camera function; what happens to a node that cannot be opened; and
// that every descriptor the source opened is closed again.
#include "uvc_fixture.h"

#include <fcntl.h>
#include <linux/videodev2.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zmra::test::CameraSpec;
using zmra::test::UvcTest;
using zmra::test::WithoutPermissionOverride;

// Fills a testbed with fake cameras and compares what comes out by two routes: host_, which
// enumerates, selects and reads as a client does, and ListCategory, which hands back the listed
// entries themselves. Camera() builds a spec from the few fields that the tests vary, with -1 for
// no metadata node, and a test changes further fields before it adds the camera. How an answer was
// reached is judged afterwards from the nodes' ioctl logs, the number of open descriptors and the
// collected messages. Denied access and the dropped permission override must be in place before
// Enumerate, because that is when the nodes are opened.
CameraSpec Camera(const std::string &port, const std::string &name, int node, int metadataNode = -1) {
    CameraSpec spec;
    spec.port = port;
    spec.name = name;
    spec.captureNode = node;
    spec.metadataNode = metadataNode;
    return spec;
}

size_t CountOf(const std::vector<zmra::test::IoctlRecord> &log, unsigned long request) {
    size_t count = 0;
    // The comparison gives 0 or 1, so adding it counts the matches. The record's error is not
    // looked at, so a failed request would count too.
    for (const auto &record : log) count += record.request == request;
    return count;
}

TEST_F(UvcTest, CaptureNodesAreListedInNodeOrderWithoutMetadataNodes) {
    // Added in the order 10, 2, 5, 0, so the order of adding cannot pass for node order. A sort by
    // text would also fail, as it puts video10 before video2.
    bed_.AddUsbCamera(Camera("1-3", "Cam Ten", 10, 11));
    bed_.AddUsbCamera(Camera("1-2", "Cam Two", 2, 3));
    bed_.AddPlatformCaptureNode(5, "vivid");
    bed_.AddUsbCamera(Camera("1-1", "Cam Zero", 0, 1));

    // Seven nodes exist, and the three metadata nodes 1, 3 and 11 must be left out.
    ASSERT_EQ(host_.Enumerate(), 4);
    EXPECT_THAT(host_.Names(), ElementsAre("Cam Zero:vid_1d6b pid_0102", "Cam Two:vid_1d6b pid_0102",
                                           "vivid", "Cam Ten:vid_1d6b pid_0102"))
        << "video0, video2, video5 (not on USB: no device path), video10";
}

TEST_F(UvcTest, OnlyTheFirstTenCaptureNodesAreOpened) {
    std::vector<zmra::test::FakeNode *> nodes;
    // Camera i is videoi on port 1-(i+1), with no metadata node, so index 10 is the eleventh
    // capture node.
    for (int i = 0; i < 11; ++i)
        nodes.push_back(&bed_.AddUsbCamera(Camera("1-" + std::to_string(i + 1), "Cam " + std::to_string(i), i)));

    ASSERT_EQ(host_.Enumerate(), 10);
    // The limit keeps the lowest node numbers: video0 to video9.
    EXPECT_EQ(host_.Names().back(), "Cam 9:vid_1d6b pid_0102");
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 10) << "the eleventh node is not opened";
    EXPECT_TRUE(nodes[10]->Log().empty()) << "sysfs decided: nothing asked of the eleventh";
    // Covers the ten opened nodes as well: opening a uvcvideo node does not make the source ask
    // what kind it is.
    for (zmra::test::FakeNode *node : nodes) EXPECT_EQ(CountOf(node->Log(), VIDIOC_QUERYCAP), 0u);
}

// uvcvideo's nodes are decided from sysfs (bound driver, interface class,
// index) and never opened by listing; a node sysfs cannot decide is asked.
TEST_F(UvcTest, UvcvideoNodesAreDecidedFromSysfsOthersAreAsked) {
    zmra::test::FakeNode &bound = bed_.AddUsbCamera(Camera("1-1", "Bound Cam", 0, 1));
    CameraSpec unbound = Camera("1-2", "Unbound Cam", 2, 3);
    // With no driver bound, or another one as below, sysfs cannot tell a capture node from a
    // metadata node, so the source must open both and ask.
    unbound.driver = "";
    bed_.AddUsbCamera(unbound);
    CameraSpec other = Camera("1-3", "Other Driver Cam", 4, 5);
    other.driver = "gspca_main";
    bed_.AddUsbCamera(other);
    bed_.AddPlatformCaptureNode(6, "vivid");

    const std::vector<zmra::test::ListedCamera> listed = ListCategory(false);
    // Nodes 0, 2, 4 and 6. Node 1 is ruled out by sysfs, nodes 3 and 5 by their own answers.
    ASSERT_EQ(listed.size(), 4u);
    // Nodes 2 to 6 were opened to be asked, so zero means that listing closed them again.
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
    EXPECT_TRUE(bound.Log().empty());
    EXPECT_TRUE(bed_.Node(1)->Log().empty()) << "uvcvideo's metadata node: index 1";
    // Exactly one question per node: asking twice would fail here as much as not asking.
    for (int asked : {2, 3, 4, 5, 6}) EXPECT_EQ(CountOf(bed_.Node(asked)->Log(), VIDIOC_QUERYCAP), 1u) << asked;
}

// A camera with two streaming interfaces has two capture nodes under its
// one VideoControl interface: one function, one entry, its first capture
// node, also when that node cannot be opened or sysfs cannot decide.
struct FunctionCase {
    const char *label;
    std::string driver;
    // Blocks video0 while video2 of the same camera stays open to use, to show that the entry does
    // not move on to the second node.
    bool denyFirst;
};
// gtest calls this to print a parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const FunctionCase &c, std::ostream *os) { *os << c.label; }

class UvcFunction : public UvcTest, public ::testing::WithParamInterface<FunctionCase> {};

TEST_P(UvcFunction, TwoStreamingInterfacesAreOneEntry) {
    CameraSpec spec = Camera("1-1", "Dual Cam", 0, 1);
    // One camera now has capture nodes 0 and 2 and metadata nodes 1 and 3. The next camera starts
    // at 4, so a second entry made for node 2 would show up between the two names.
    spec.secondCaptureNode = 2;
    spec.secondMetadataNode = 3;
    spec.driver = GetParam().driver;
    zmra::test::FakeNode &first = bed_.AddUsbCamera(spec);
    bed_.AddUsbCamera(Camera("1-2", "Next Cam", 4, 5));
    if (GetParam().denyFirst) bed_.DenyAccess(0);
    // File modes do not stop root, so a test run as root would open the denied node anyway. This
    // lasts to the end of the test.
    WithoutPermissionOverride asAUser;

    ASSERT_EQ(host_.Enumerate(), 2);
    EXPECT_THAT(host_.Names(), ElementsAre("Dual Cam:vid_1d6b pid_0102", "Next Cam:vid_1d6b pid_0102"));
    // Selecting the entry works even when its node could not be opened; the failure shows only at
    // the read below.
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    uint8_t value = 0;
    if (GetParam().denyFirst) {
        // Exactly one message, and it names video0: the refusal is reported once, and the other
        // nodes give no cause for one.
        EXPECT_THAT(messages_, ElementsAre("permission denied on /dev/video0: add the user to the video group\n"));
        EXPECT_EQ(host_.GetGpio(1, &value), ZMRA_ERR_READ);
    } else {
        EXPECT_EQ(host_.GetGpio(1, &value), ZMRA_OK);
        EXPECT_FALSE(first.Queries().empty()) << "the entry is the first capture node";
    }
}

// Both drivers crossed with both kinds of access. The hardest case is the last: sysfs cannot
// decide, and the denied node cannot be asked either, yet the camera must still be one entry.
INSTANTIATE_TEST_SUITE_P(Cases, UvcFunction,
                         ::testing::Values(FunctionCase{"Uvcvideo", "uvcvideo", false},
                                           FunctionCase{"UvcvideoFirstNodeDenied", "uvcvideo", true},
                                           FunctionCase{"Unbound", "", false},
                                           FunctionCase{"UnboundFirstNodeDenied", "", true}),
                         [](const ::testing::TestParamInfo<FunctionCase> &info) { return std::string(info.param.label); });

struct NamingCase {
    const char *label;
    std::string port;
    uint16_t vendor, product;
    uint8_t interfaceNumber;
    std::string sysfsName;
    // The USB device's `product`: unset, the node's name; empty, none.
    std::optional<std::string> productName;
    // The name as the listing gives it, in UTF-16 and without the USB ids that displayName
    // carries.
    std::u16string friendlyName;
    std::u16string devicePath;
    // The name as the host gives it: ids appended, and a character outside ASCII replaced by one
    // question mark.
    std::string displayName;
};
void PrintTo(const NamingCase &c, std::ostream *os) { *os << c.label; }

class UvcNaming : public UvcTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(UvcNaming, NameAndDevicePathComeFromSysfs) {
    const NamingCase &c = GetParam();
    CameraSpec spec = Camera(c.port, c.sysfsName, 0, 1);
    spec.productName = c.productName;
    // An unset optional is unequal to any string, so this is false only for one that is set and
    // empty: unset gives true, "Integrated Camera" gives true, std::string() gives false.
    spec.productString = c.productName != std::string();
    spec.vendor = c.vendor;
    spec.product = c.product;
    spec.controlInterface = c.interfaceNumber;
    bed_.AddUsbCamera(spec);

    const std::vector<zmra::test::ListedCamera> listed = ListCategory(false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].friendlyName, c.friendlyName);
    EXPECT_EQ(listed[0].devicePath, c.devicePath);
    // The same camera again through the host, which makes its display name from the listed entry.
    ASSERT_EQ(host_.Enumerate(), 1);
    EXPECT_THAT(host_.Names(), ElementsAre(c.displayName));
}

// Ids are written as four lowercase hex digits and the interface as two, zeros kept: 0x046D,
// 0x085C and 2 give vid_046d&pid_085c&mi_02, and 0x00EF gives pid_00ef. The port goes in
// unchanged, also behind a hub (3-1.4). The accented letter takes two bytes in UTF-8 but is one
// UTF-16 unit, and so becomes a single question mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, UvcNaming,
    ::testing::Values(
        NamingCase{"Plain", "1-1", 0x1d6b, 0x0102, 0, "zMRA USB Camera", {}, u"zMRA USB Camera",
                   u"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#1-1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   "zMRA USB Camera:vid_1d6b pid_0102"},
        NamingCase{"HubPortAndInterfaceTwo", "3-1.4", 0x046D, 0x085C, 2, "HD Webcam C615", {}, u"HD Webcam C615",
                   u"\\\\?\\usb#vid_046d&pid_085c&mi_02#3-1.4#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   "HD Webcam C615:vid_046d pid_085c"},
        NamingCase{"Utf8Name", "2-1", 0xABCD, 0x00EF, 0, "Caméra", {}, u"Cam\u00e9ra",
                   u"\\\\?\\usb#vid_abcd&pid_00ef&mi_00#2-1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   "Cam?ra:vid_abcd pid_00ef"},
        // The node's name is cut at 31 bytes and carries the function's name;
        // the USB device's product string is the camera's.
        NamingCase{"ProductStringOverNodeName", "1-4", 0x04f2, 0xb6d9, 0, "Integrated Camera: Integrated C",
                   std::string("Integrated Camera"), u"Integrated Camera",
                   u"\\\\?\\usb#vid_04f2&pid_b6d9&mi_00#1-4#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   "Integrated Camera:vid_04f2 pid_b6d9"},
        NamingCase{"NoProductString", "1-5", 0x1d6b, 0x0102, 0, "Integrated Camera: Integrated C",
                   std::string(), u"Integrated Camera: Integrated C",
                   u"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#1-5#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   "Integrated Camera: Integrated C:vid_1d6b pid_0102"}),
    [](const ::testing::TestParamInfo<NamingCase> &info) { return std::string(info.param.label); });

struct UnopenableCase {
    const char *label;
    bool deny;  // else the node's device file is missing
    int node;
    // Without the line end, which the test adds. It names the node by number and so has to agree
    // with the node field.
    const char *message;
};
void PrintTo(const UnopenableCase &c, std::ostream *os) { *os << c.label; }

class UvcUnopenable : public UvcTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UvcUnopenable, TheNodeKeepsItsEntryAndAnswersAsNoCamera) {
    const UnopenableCase &c = GetParam();
    // Takes four nodes in a row from c.node: with 40, the blocked camera has 40 and 41 and the
    // other has 42 and 43. Node order therefore puts the blocked one at index 0.
    zmra::test::FakeNode &blocked = bed_.AddUsbCamera(Camera("1-1", "Locked Cam", c.node, c.node + 1));
    bed_.AddUsbCamera(Camera("1-2", "Open Cam", c.node + 2, c.node + 3));
    if (c.deny) bed_.DenyAccess(c.node);
    else bed_.RemoveDeviceFile(c.node);
    WithoutPermissionOverride asAUser;

    // The blocked camera still counts, so the indexes of the cameras after it do not depend on
    // whether it could be opened.
    ASSERT_EQ(host_.Enumerate(), 2);
    EXPECT_THAT(host_.Names(), ElementsAre("Locked Cam:vid_1d6b pid_0102", "Open Cam:vid_1d6b pid_0102"));
    EXPECT_THAT(messages_, ElementsAre(std::string(c.message) + "\n"));

    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    EXPECT_EQ(host_.EnableAE(), ZMRA_ERR_WRITE);
    int32_t value = 7;
    // The code is ZMRA_ERR_READ, not the ZMRA_ERR_PROPERTY_READ that an open camera gives for a
    // control it lacks, so a caller can tell the two apart.
    EXPECT_EQ(host_.GetPU(0, &value), ZMRA_ERR_READ) << "no camera selected";
    // The failed calls above must have ended before any ioctl reached the node.
    EXPECT_TRUE(blocked.Log().empty());
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    EXPECT_EQ(host_.EnableAE(), ZMRA_OK) << "the other camera works";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UvcUnopenable,
    ::testing::Values(
        UnopenableCase{"PermissionDenied", true, 0, "permission denied on /dev/video0: add the user to the video group"},
        UnopenableCase{"NodeMissing", false, 40,
                       "/dev/video40 is gone: the camera was unplugged, or its device node was never made"}),
    [](const ::testing::TestParamInfo<UnopenableCase> &info) { return std::string(info.param.label); });

TEST_F(UvcTest, DescriptorsAreClosedAtReEnumerationAndUnload) {
    zmra::test::FakeNode &first = bed_.AddUsbCamera(Camera("1-1", "Cam A", 0, 1));
    bed_.AddUsbCamera(Camera("1-2", "Cam B", 2, 3));
    // The starting point: adding fake cameras leaves no descriptor open, so the counts below
    // belong to the source.
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);

    ASSERT_EQ(host_.Enumerate(), 2);
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 2) << "one per camera; none left from listing";
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    // Puts the first camera to use, so the next enumeration has to close a descriptor that has
    // been worked with.
    ASSERT_EQ(host_.EnableAE(), ZMRA_OK);
    ASSERT_EQ(host_.Enumerate(), 2);
    // Without the closing there would be four here, two from each enumeration.
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 2) << "the first enumeration's were closed";
    // Above zero while loaded, so the zero after Unload means a release and not a counter that
    // never moved.
    EXPECT_GT(zmra::platform::LiveEnumerationObjects(), 0);

    host_.Unload();
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
    EXPECT_EQ(zmra::platform::LiveEnumerationObjects(), 0) << "every filter was released";
    // Shows that EnableAE really reached this camera before its descriptor was closed.
    EXPECT_FALSE(first.Queries().empty());
}

TEST_F(UvcTest, AFilterOwnsAReadWriteCloseOnExecDescriptorAndIsCounted) {
    bed_.AddUsbCamera(Camera("1-1", "Cam A", 0, 1));
    {
        // Lives only to the end of this block. The filter and its descriptor go with it, which the
        // two checks after the block rely on.
        const std::vector<zmra::test::ListedCamera> listed = ListCategory();
        ASSERT_EQ(listed.size(), 1u);
        ASSERT_EQ(listed[0].openResult, S_OK);
        EXPECT_EQ(zmra::platform::LiveEnumerationObjects(), 1);
        const std::vector<int> descriptors = bed_.DeviceDescriptors();
        ASSERT_EQ(descriptors.size(), 1u);
        // F_GETFL returns other flags too, and the access mode is a small number rather than
        // single bits, so it is masked out and compared whole.
        EXPECT_EQ(fcntl(descriptors[0], F_GETFL) & O_ACCMODE, O_RDWR);
        // Close-on-exec belongs to the descriptor and is read with F_GETFD. It keeps a program
        // started from this process from holding the camera open.
        EXPECT_NE(fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0) << "close-on-exec";
    }
    EXPECT_EQ(zmra::platform::LiveEnumerationObjects(), 0);
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
}

TEST_F(UvcTest, NoVideoClassListsNoCamera) {
    // Finding nothing is an ordinary result: the count is 0, not an error code, and no message is
    // written.
    EXPECT_EQ(host_.Enumerate(), 0);
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
