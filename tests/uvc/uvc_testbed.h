// A umockdev testbed holding fake uvcvideo cameras: the USB device with its
// descriptors and product string, the VideoControl interface bound to
// uvcvideo, the V4L2 capture and metadata nodes of each streaming interface,
// as sysfs shows them. An ioctl handler per node answers VIDIOC_QUERYCAP,
// VIDIOC_QUERYCTRL, UVCIOC_CTRL_QUERY and the control ioctls: extension-unit
// requests go to a simulated camera (the other end of the wire, with its
// own reading of the protocol), V4L2 controls to a table of driver values.
// The library reaches all of it through its real open and ioctl calls; the
// test binary runs with umockdev's preload library.
//
// The handler keeps the rules the real uvcvideo driver keeps:
//   - UVCIOC_CTRL_QUERY: ENOENT for a unit that is not in the node's video
//     chain, for a selector whose bit is clear in the unit's bmControls, and
//     when the device fails the GET_INFO or GET_LEN the driver sends on a
//     control's first use; the control's length and capabilities are frozen
//     at that first use. ENOBUFS for a size other than that length (2 for
//     GET_LEN, 1 for GET_INFO); EBADRQC for a GET_CUR or SET_CUR that the
//     control's GET_INFO does not allow.
//   - a set of a control whose automatic companion is not in manual mode is
//     refused with EACCES, for VIDIOC_S_CTRL as for VIDIOC_S_EXT_CTRLS (the
//     V4L2 core turns the one into the other); a companion set to manual in
//     the same VIDIOC_S_EXT_CTRLS counts. Cameras power up in auto mode.
#pragma once

#include "sim_camera.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace zmra::test {

class StreamingDriver;

// The vendor extension unit's guidExtensionCode, as the descriptor holds it.
extern const uint8_t kVendorUnitGuid[16];
extern const uint8_t kOtherUnitGuid[16];

struct ExtensionUnitSpec {
    uint8_t unitId;
    const uint8_t *guid;     // 16 bytes
    bool inChain = true;     // false: connected to no terminal or unit
    uint16_t controls = 0xFFFF;  // bmControls: bit N-1 for selector N
};

// Real-looking UVC descriptors: device, configuration, interface
// association, VideoControl interface (camera terminal 1, processing unit
// 2, the extension units, output terminal), its interrupt endpoint, and a
// streaming interface per stream. A unit out of the chain is connected to
// nothing.
std::vector<uint8_t> UvcDescriptors(uint16_t vendor, uint16_t product, uint8_t controlInterface,
                                    const std::vector<ExtensionUnitSpec> &units, int streams = 1);

// One ioctl as the fake driver received it.
struct IoctlRecord {
    unsigned long request = 0;
    // UVCIOC_CTRL_QUERY
    uint8_t unit = 0, selector = 0, query = 0;
    uint16_t size = 0;
    std::vector<uint8_t> data;  // SET_CUR: bytes received; GET_CUR/GET_LEN: bytes answered
    // VIDIOC_G_CTRL / VIDIOC_S_CTRL / VIDIOC_QUERYCTRL; for VIDIOC_S_EXT_CTRLS
    // the last control of the set
    uint32_t cid = 0;
    int32_t value = 0;
    // VIDIOC_S_EXT_CTRLS: every (control, value), in order
    std::vector<std::pair<uint32_t, int32_t>> controls;
    int error = 0;   // errno answered, 0 on success
    int result = 0;  // what the ioctl returned when it succeeded
};

// How the driver answers a GET_CUR that the device answers short.
enum class ShortReply {
    ZeroFilled,     // newer kernels: the missing bytes are zeros, success
    CountReturned,  // older kernels: the ioctl returns the count given, and
                    // the rest of the buffer is whatever the driver's own
                    // buffer held (here 0xCC)
};

// Makes matching ioctls fail with `error`. Unset fields match anything.
struct IoctlFault {
    std::optional<unsigned long> request;
    std::optional<uint8_t> query;
    std::optional<uint8_t> selector;
    std::optional<uint32_t> cid;
    int skip = 0;    // matching ioctls let through before the first failure
    int times = -1;  // failures; -1 every one
    int error = EIO;
};

// The driver side of one V4L2 node.
class FakeNode {
public:
    FakeNode(std::string devnode, uint32_t deviceCaps) : devnode_(std::move(devnode)), caps_(deviceCaps) {}
    ~FakeNode();
    FakeNode(const FakeNode &) = delete;
    FakeNode &operator=(const FakeNode &) = delete;

    const std::string &Devnode() const { return devnode_; }

    // The camera behind a capture node's extension unit `vendor`, or none;
    // `units` are all the node's extension units.
    void AttachCamera(const ExtensionUnitSpec &vendor, const std::vector<ExtensionUnitSpec> &units);
    sim::SimCamera &Camera() { return *camera_; }

    // UVC_GET_LEN answers, by selector (defaults: the camera's own lengths).
    void SetControlLength(uint8_t selector, uint16_t length);
    // UVC_GET_INFO answers, by selector (default 0x03: GET and SET).
    void SetControlInfo(uint8_t selector, uint8_t info);
    // The device stalls the GET_INFO and GET_LEN the driver sends on the
    // selector's first use.
    void FailControlInit(uint8_t selector);
    // GET_CUR on `selector` gives only `bytes` bytes, answered as `how`.
    void ShortenReplies(uint8_t selector, size_t bytes, ShortReply how);
    // Takes `selector` away from the camera: SET_CUR takes any bytes, and
    // GET_CUR answers `reply`.
    void ScriptControl(uint8_t selector, std::vector<uint8_t> reply);

    // V4L2 controls of the driver: a control exists once it has a value.
    void SetControl(uint32_t cid, int32_t value);
    std::optional<int32_t> Control(uint32_t cid) const;
    // What VIDIOC_QUERYCTRL answers for a control that has a value, in place
    // of the whole 32-bit range, and VIDIOC_QUERYMENU's menu entries.
    struct ControlRange {
        uint32_t type = 1;  // V4L2_CTRL_TYPE_INTEGER
        int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
        uint32_t flags = 0;
        std::map<uint32_t, std::string> menu;
    };
    void SetControlRange(uint32_t cid, ControlRange range);

    // The format, buffer and streaming ioctls go to `driver`
    // (uvc_streaming_driver.h), which the test keeps alive; faults apply.
    void AttachStreaming(StreamingDriver *driver);

    void InjectFault(const IoctlFault &fault);
    // The device is gone: every ioctl from now on, on a descriptor opened
    // before, answers ENODEV, as the V4L2 core answers once uvcvideo has
    // unregistered the node.
    void Unplug();
    std::vector<IoctlRecord> Log() const;
    // The log so far, emptied in the same step: for a watcher that keeps
    // reading it while another process drives the node.
    std::vector<IoctlRecord> TakeLog();
    // The extension-unit queries (UVCIOC_CTRL_QUERY) of the log.
    std::vector<IoctlRecord> Queries() const;
    void ClearLog();

    // The umockdev signal handler.
    static int OnIoctl(UMockdevIoctlBase *handler, UMockdevIoctlClient *client, void *self);

private:
    void Handle(UMockdevIoctlClient *client);
    int FaultFor(const IoctlRecord &record);
    int AnswerQuery(IoctlRecord &record, uint8_t *data);
    int CheckDriverRules(const IoctlRecord &record);
    int InitialiseControl(uint8_t selector);
    int AnswerCamera(IoctlRecord &record, uint8_t *data);
    int AnswerControl(IoctlRecord &record, bool set);
    int AnswerQueryMenu(uint8_t *argument);  // a v4l2_querymenu
    int AnswerControlSet(IoctlRecord &record);
    int CheckAccess(const std::vector<std::pair<uint32_t, int32_t>> &set) const;

    struct DriverInfo {
        uint16_t length;
        uint8_t info;
    };
    struct Shortened {
        size_t bytes;
        ShortReply how;
    };

    const std::string devnode_;
    const uint32_t caps_;
    mutable std::mutex lock_;
    sim::SimCamera *camera_ = nullptr;
    StreamingDriver *streaming_ = nullptr;
    ExtensionUnitSpec vendorUnit_{0, nullptr};
    std::vector<ExtensionUnitSpec> units_;
    std::map<uint8_t, uint16_t> lengths_;
    std::map<uint8_t, uint8_t> infos_;
    std::map<uint8_t, bool> initFails_;
    std::map<uint8_t, DriverInfo> driverInfo_;  // frozen at first use
    std::map<uint8_t, Shortened> shortened_;
    std::map<uint8_t, std::vector<uint8_t>> scripted_;
    std::map<uint32_t, int32_t> controls_;
    std::map<uint32_t, ControlRange> ranges_;
    std::vector<IoctlFault> faults_;
    std::vector<IoctlRecord> log_;
    bool unplugged_ = false;
};

struct CameraSpec {
    std::string port = "1-1";  // the USB device's sysfs name
    uint16_t vendor = 0x1d6b;
    uint16_t product = 0x0102;
    std::string name = "zMRA USB Camera";  // the nodes' sysfs `name`
    // The USB device's `product` string: the name when unset; none when
    // `productString` is false.
    std::optional<std::string> productName;
    bool productString = true;
    int captureNode = 0;   // videoN
    int metadataNode = 1;  // -1: none
    // A second streaming interface: its capture and metadata nodes (-1: none).
    int secondCaptureNode = -1;
    int secondMetadataNode = -1;
    uint8_t controlInterface = 0;
    std::string serial;  // the USB device's serial number; empty: it has none
    std::string driver = "uvcvideo";  // the interface's driver; empty: unbound
    std::vector<ExtensionUnitSpec> units{{3, kOtherUnitGuid}, {4, kVendorUnitGuid}};
    // The automatic companions the camera powers up with, in auto mode:
    // auto_exposure (aperture priority), white_balance_automatic,
    // focus_automatic_continuous and hue_auto.
    bool autoModes = true;
};

class UvcTestbed {
public:
    UvcTestbed();
    ~UvcTestbed();
    UvcTestbed(const UvcTestbed &) = delete;
    UvcTestbed &operator=(const UvcTestbed &) = delete;

    // A USB camera; returns its capture node, whose camera is the vendor unit's.
    FakeNode &AddUsbCamera(const CameraSpec &spec);
    // A capture node whose device is not on USB (a platform device).
    FakeNode &AddPlatformCaptureNode(int node, const std::string &name);
    // Hot-plug, as the kernel and udev tell it: the uevent `action` ("add",
    // "remove") of node videoN, which libudev monitors of this process and
    // of its children (under the same testbed) receive.
    void Uevent(int node, const char *action);
    // Unplugs a camera that AddUsbCamera(spec) added, node by node in the
    // kernel's order, udev's "remove" uevent last: descriptors still open
    // answer ENODEV, the /dev file goes, the class stops listing the node;
    // then the uevent, then the rest of the node leaves sysfs. Last the
    // interface and the device leave. A listener woken by the uevent finds
    // the camera gone. The same spec may be added again afterwards.
    void UnplugUsbCamera(const CameraSpec &spec);
    // Called right after each uevent this testbed sends, with the node and
    // the action: what a listener woken by it meets.
    void OnUevent(std::function<void(int node, const std::string &action)> observer);
    // Removes the node's /dev file: opening it then fails with ENOENT.
    void RemoveDeviceFile(int node);
    // Makes the node's /dev file unreadable for this process.
    void DenyAccess(int node);

    // The node of /dev/videoN, or null.
    FakeNode *Node(int node);

    // Descriptors of this process open on the testbed's device nodes.
    std::vector<int> DeviceDescriptors() const;
    int OpenDeviceDescriptors() const { return static_cast<int>(DeviceDescriptors().size()); }
    std::string Root() const { return root_; }

private:
    FakeNode &AddNode(const std::string &parent, int node, const std::string &name, int index,
                      uint32_t caps, bool linkInterface);
    void AddStreamNodes(const std::string &parent, const CameraSpec &spec, int captureNode, int metadataNode,
                        int index, bool withCamera);
    std::string DeviceFile(int node) const;
    void SendUevent(int node, const std::string &path, const char *action);
    void AttachHandler(FakeNode &fake);

    UMockdevTestbed *bed_;
    std::string root_;
    std::vector<std::unique_ptr<FakeNode>> nodes_;
    std::vector<std::unique_ptr<FakeNode>> unplugged_;  // gone, kept for references still held
    std::vector<UMockdevIoctlBase *> handlers_;
    // Device nodes with an ioctl handler attached: an unplugged node's stays
    // until the node is added again or the testbed goes, because umockdev's
    // preload ends a process whose open meets a handler being detached.
    std::set<std::string> attached_;
    std::function<void(int, const std::string &)> ueventObserver_;
    std::map<int, std::string> nodePaths_;                      // videoN: its sysfs path
    std::map<std::string, std::vector<std::string>> usbPaths_;  // port: device and interface
};

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of the effective set
// while it lives, so that file permissions hold for root too.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();

private:
    bool dropped_ = false;
};

}  // namespace zmra::test
