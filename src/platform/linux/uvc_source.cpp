// The uvcvideo device source: the V4L2 capture nodes that sysfs lists in
// class video4linux.
//
// Listing
//   - every node videoN whose VIDIOC_QUERYCAP device capabilities include
//     V4L2_CAP_VIDEO_CAPTURE, in ascending order of N; metadata and output
//     nodes are left out. Listing opens a node read-only for QUERYCAP and
//     closes it again.
//   - a node that cannot be opened for QUERYCAP is listed when its sysfs
//     `index` is 0 (or unreadable): the first node a driver makes for a
//     device, the capture node for uvcvideo, whose metadata node comes
//     second. So a camera the user may not open still shows, once, and
//     opening it says why.
//   - no class directory (no V4L2 driver loaded) lists nothing.
// Names
//   - friendly name: the node's sysfs `name` without its trailing newline
//     (a node without one is not listed by the library);
//   - device path, when the node's device is a USB interface:
//     \\?\usb#vid_vvvv&pid_pppp&mi_ii#<instance>#{65e8773d-...}\global with
//     the USB device's idVendor and idProduct and the interface's
//     bInterfaceNumber, in lowercase hex as sysfs has them; the instance is
//     the device's serial number, else its port ("1-2.3"), as on Windows.
//     Other nodes have none.
//   - for the host side (host_listing.h): the serial number, the port and
//     the node /dev/videoN.
// Opening
//   - /dev/videoN read-write with close-on-exec; the descriptor belongs to
//     the filter (uvc_filter.h). A node that cannot be opened answers the
//     errno's HRESULT and says why on the debug output, one line as
//     DescribeOpenFailure words it.
//   - the extension unit is the one the USB device's `descriptors` name
//     for the node's interface (uvc_descriptors.h).
// All paths are the plain /sys and /dev ones, so the source also works
// against a relocated tree such as umockdev's testbed.
#include "device_source.h"
#include "system_errors.h"
#include "utf8_text.h"
#include "uvc_descriptors.h"
#include "uvc_filter.h"

#include <linux/videodev2.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zmra::platform {
namespace {

constexpr char kClassDirectory[] = "/sys/class/video4linux/";
constexpr char kDeviceDirectory[] = "/dev/";
constexpr char kNodePrefix[] = "video";
constexpr char16_t kCaptureInterface[] = u"{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

struct NodeName {
    unsigned long number;
    std::string name;  // "video3"
};

struct UsbInterface {
    std::string vendor;   // 4 lowercase hex digits
    std::string product;
    std::string number;   // bInterfaceNumber, 2 lowercase hex digits
    std::string name;     // the interface's sysfs name, "1-1:1.0"
    std::vector<uint8_t> descriptors;
    std::string port;     // the USB device's sysfs name: bus and port chain, "1-1"
    std::optional<std::string> serial;  // the device's serial number, when it has one
};

std::optional<std::string> ReadAttribute(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return text;
}

std::string WithoutTrailingNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// An attribute of `digits` hex digits (sysfs writes them with a newline).
std::optional<std::string> ReadHex(const std::string &path, size_t digits) {
    const std::optional<std::string> text = ReadAttribute(path);
    if (!text) return std::nullopt;
    std::string value = WithoutTrailingNewline(*text);
    if (value.size() != digits) return std::nullopt;
    for (char &c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return value;
}

// "videoN" with N a decimal number.
std::optional<NodeName> ParseNodeName(const char *entry) {
    const std::string name(entry);
    const size_t prefix = sizeof kNodePrefix - 1;
    if (name.size() <= prefix || name.compare(0, prefix, kNodePrefix) != 0 || name.size() > prefix + 9)
        return std::nullopt;
    unsigned long number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return NodeName{number, name};
}

HRESULT ReadNodeNames(std::vector<NodeName> &nodes) {
    DIR *directory = opendir(kClassDirectory);
    if (directory == nullptr) return errno == ENOENT ? S_OK : ResultFromErrno(errno);
    while (const dirent *entry = readdir(directory))
        if (std::optional<NodeName> node = ParseNodeName(entry->d_name)) nodes.push_back(std::move(*node));
    closedir(directory);
    std::sort(nodes.begin(), nodes.end(),
              [](const NodeName &a, const NodeName &b) { return a.number < b.number; });
    return S_OK;
}

bool IsFirstNodeOfItsDevice(const std::string &sysfs) {
    const std::optional<std::string> index = ReadAttribute(sysfs + "/index");
    return !index || WithoutTrailingNewline(*index) == "0";
}

bool IsCaptureNode(const std::string &devnode, const std::string &sysfs) {
    const int fd = open(devnode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return IsFirstNodeOfItsDevice(sysfs);
    v4l2_capability capability{};
    const int result = ioctl(fd, VIDIOC_QUERYCAP, &capability);
    close(fd);
    if (result < 0) return false;
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                              ? capability.device_caps
                              : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::optional<std::string> LinkBaseName(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    std::string text(target, static_cast<size_t>(length));
    while (!text.empty() && text.back() == '/') text.pop_back();
    const std::string base = text.substr(text.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") return std::nullopt;
    return base;
}

// The node's device when it is an interface of a USB device.
std::optional<UsbInterface> ReadUsbInterface(const std::string &sysfs) {
    const std::string interface = sysfs + "/device";
    const std::string usbDevice = interface + "/..";
    UsbInterface usb;
    std::optional<std::string> name = LinkBaseName(interface);
    std::optional<std::string> number = ReadHex(interface + "/bInterfaceNumber", 2);
    std::optional<std::string> vendor = ReadHex(usbDevice + "/idVendor", 4);
    std::optional<std::string> product = ReadHex(usbDevice + "/idProduct", 4);
    if (!name || !number || !vendor || !product) return std::nullopt;
    usb.name = std::move(*name);
    usb.number = std::move(*number);
    usb.vendor = std::move(*vendor);
    usb.product = std::move(*product);
    if (std::optional<std::string> descriptors = ReadAttribute(usbDevice + "/descriptors"))
        usb.descriptors.assign(descriptors->begin(), descriptors->end());
    usb.port = usb.name.substr(0, usb.name.find(':'));
    if (std::optional<std::string> serial = ReadAttribute(usbDevice + "/serial")) {
        std::string text = WithoutTrailingNewline(*serial);
        if (!text.empty()) usb.serial = std::move(text);
    }
    return usb;
}

// The instance part of the device path: the serial number when the device
// has one, else the port, as Windows' instance ids are. Characters that
// separate a path's parts, or that Windows keeps for the ids it makes up
// itself ('&'), are given as '_'.
std::string InstancePart(const UsbInterface &usb) {
    std::string instance = usb.serial.value_or(usb.port);
    for (char &c : instance) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#' || c == '\\' || c == '/' || c == '&') c = '_';
    }
    return instance;
}

std::u16string DevicePath(const UsbInterface &usb) {
    return u"\\\\?\\usb#vid_" + Utf8ToUtf16(usb.vendor) + u"&pid_" + Utf8ToUtf16(usb.product) + u"&mi_" +
           Utf8ToUtf16(usb.number) + u"#" + Utf8ToUtf16(InstancePart(usb)) + u"#" + kCaptureInterface +
           u"\\global";
}

std::optional<uint8_t> ExtensionUnitOf(const UsbInterface &usb) {
    const auto number = static_cast<uint8_t>(std::stoul(usb.number, nullptr, 16));
    return FindExtensionUnit(usb.descriptors, number, kVendorExtensionUnit);
}

HRESULT OpenCamera(const std::string &devnode, std::optional<uint8_t> unit, IBaseFilter **filter) {
    const int fd = open(devnode.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        OutputDebugStringW(Utf8ToUtf16(DescribeOpenFailure(devnode, error) + "\n").c_str());
        return ResultFromErrno(error);
    }
    *filter = CreateUvcFilter(fd, unit);
    return *filter != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::shared_ptr<const VideoInputDevice> DescribeNode(const NodeName &node) {
    const std::string sysfs = kClassDirectory + node.name;
    std::string devnode = kDeviceDirectory + node.name;
    if (!IsCaptureNode(devnode, sysfs)) return nullptr;

    VideoInputDevice device;
    if (std::optional<std::string> name = ReadAttribute(sysfs + "/name"))
        device.friendlyName = Utf8ToUtf16(WithoutTrailingNewline(*name));
    std::optional<uint8_t> unit;
    if (std::optional<UsbInterface> usb = ReadUsbInterface(sysfs)) {
        device.devicePath = DevicePath(*usb);
        unit = ExtensionUnitOf(*usb);
        device.serialNumber = usb->serial;
        device.usbPort = usb->port;
    }
    device.videoNode = devnode;
    device.open = [devnode = std::move(devnode), unit](IBaseFilter **filter) {
        return OpenCamera(devnode, unit, filter);
    };
    return std::make_shared<const VideoInputDevice>(std::move(device));
}

HRESULT ListUvcVideoCameras(DeviceList &devices) {
    std::vector<NodeName> nodes;
    const HRESULT hr = ReadNodeNames(nodes);
    if (FAILED(hr)) return hr;
    for (const NodeName &node : nodes)
        if (std::shared_ptr<const VideoInputDevice> device = DescribeNode(node)) devices.push_back(std::move(device));
    return S_OK;
}

}  // namespace

const DeviceSource kUvcVideoCameras = {"uvcvideo", ListUvcVideoCameras};

}  // namespace zmra::platform
