// The uvcvideo device source: the V4L2 capture nodes that sysfs lists in
// class video4linux, one per camera function.
//
// Listing
//   - each node videoN, in ascending order of N, is read from sysfs alone
//     first (ReadNodeFacts). A node whose device is a USB video interface
//     (bInterfaceClass 0e) bound to uvcvideo is decided there: uvcvideo
//     makes a function's nodes under its VideoControl interface, the first
//     streaming interface's capture node first (`index` 0), then its
//     metadata node, then those of further streaming interfaces. So index 0
//     is listed and every other index is not, and listing opens none of
//     them.
//   - any other node (another driver, no driver link, no readable index) is
//     opened read-only for VIDIOC_QUERYCAP and listed when its device
//     capabilities include V4L2_CAP_VIDEO_CAPTURE; one that cannot be opened
//     is listed when its `index` is 0 (or unreadable), so that a camera the
//     user may not open still shows, once, and opening it says why. Of such
//     nodes on one USB interface only the one of lowest index is listed.
//   - no class directory (no V4L2 driver loaded) lists nothing.
//   - a camera whose sysfs facts are what they were at the last listing
//     (the USB device number among them, which changes at every plug-in)
//     keeps its entry, so that a repeated listing costs almost nothing.
// Names
//   - friendly name: the USB device's `product` string when it has one (as
//     Windows names a camera; the node's `name` is cut at 31 bytes and on
//     current kernels carries ": iFunction"), else the node's sysfs `name`
//     (a node without either is not listed by the library);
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
//     for the node's interface (uvc_descriptors.h), read when the entry is
//     made.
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
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zmra::platform {
namespace {

constexpr char kClassDirectory[] = "/sys/class/video4linux";
constexpr char kDeviceDirectory[] = "/dev/";
constexpr char kNodePrefix[] = "video";
constexpr char kUvcDriver[] = "uvcvideo";
constexpr char kVideoInterfaceClass[] = "0e";
constexpr char16_t kCaptureInterface[] = u"{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

// A short text read from sysfs, held without the heap: listing reads many
// of them for every node, and a repeated listing should cost nothing.
template <size_t N>
struct FixedText {
    char bytes[N] = {};
    size_t size = 0;

    std::string_view View() const { return {bytes, size}; }
    bool Empty() const { return size == 0; }
    void Assign(std::string_view text) {
        size = std::min(text.size(), N);
        std::memcpy(bytes, text.data(), size);
    }
    bool operator==(const FixedText &other) const { return View() == other.View(); }
    bool operator!=(const FixedText &other) const { return !(*this == other); }
};

// What sysfs says of one node, all of it read by ReadNodeFacts.
struct NodeFacts {
    unsigned long number = 0;   // N of videoN
    FixedText<16> node;         // "video3"
    std::optional<unsigned long> index;
    bool hasName = false;
    FixedText<64> name;         // the node's `name` (the kernel keeps 31 bytes)
    // When the node's device is an interface of a USB device:
    bool onUsb = false;
    FixedText<64> interface;    // the interface's sysfs name, "1-1:1.0"
    FixedText<64> driver;       // the interface's driver, "uvcvideo"
    FixedText<2> interfaceClass;
    FixedText<2> interfaceNumber;
    FixedText<4> vendor;        // idVendor, lowercase hex
    FixedText<4> product;       // idProduct
    FixedText<16> busNumber;    // busnum
    FixedText<16> deviceNumber; // devnum: new at every plug-in
    FixedText<256> productName; // the USB device's `product` string
    FixedText<128> serial;      // the USB device's `serial`; empty: none

    bool operator==(const NodeFacts &o) const {
        return number == o.number && node == o.node && index == o.index && hasName == o.hasName &&
               name == o.name && onUsb == o.onUsb && busNumber == o.busNumber &&
               interface == o.interface && driver == o.driver && interfaceClass == o.interfaceClass &&
               interfaceNumber == o.interfaceNumber && vendor == o.vendor && product == o.product &&
               deviceNumber == o.deviceNumber && productName == o.productName && serial == o.serial;
    }
};

// A path under the node's sysfs directory, in `path`; false when too long.
template <size_t N>
bool NodePath(char (&path)[N], const NodeFacts &facts, const char *relative) {
    const int length = std::snprintf(path, N, "%s/%.*s/%s", kClassDirectory, static_cast<int>(facts.node.size),
                                     facts.node.bytes, relative);
    return length > 0 && static_cast<size_t>(length) < N;
}

// A sysfs attribute without its trailing newline, as much as fits.
template <size_t N>
bool ReadAttribute(const NodeFacts &facts, const char *relative, FixedText<N> &text) {
    char path[PATH_MAX];
    if (!NodePath(path, facts, relative)) return false;
    const int fd = OpenRetryingInterrupts(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[N + 1];
    ssize_t length;
    do length = read(fd, buffer, sizeof buffer);
    while (length < 0 && errno == EINTR);
    close(fd);
    if (length < 0) return false;
    size_t size = static_cast<size_t>(length);
    if (size > 0 && buffer[size - 1] == '\n') --size;
    text.Assign(std::string_view(buffer, size));
    return true;
}

// An attribute of exactly N hex digits, in lowercase.
template <size_t N>
bool ReadHex(const NodeFacts &facts, const char *relative, FixedText<N> &text) {
    FixedText<N + 1> read;
    if (!ReadAttribute(facts, relative, read) || read.size != N) return false;
    for (size_t i = 0; i < N; ++i) {
        const auto c = static_cast<unsigned char>(read.bytes[i]);
        if (!std::isxdigit(c)) return false;
        read.bytes[i] = static_cast<char>(std::tolower(c));
    }
    text.Assign(read.View().substr(0, N));
    return true;
}

std::optional<unsigned long> ReadNumber(const NodeFacts &facts, const char *relative) {
    FixedText<24> text;
    if (!ReadAttribute(facts, relative, text) || text.Empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : text.View()) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > ULONG_MAX / 10 - 1) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

// The last component of the target of link `relative`.
template <size_t N>
bool LinkBaseName(const NodeFacts &facts, const char *relative, FixedText<N> &text) {
    char path[PATH_MAX];
    if (!NodePath(path, facts, relative)) return false;
    char target[PATH_MAX];
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0) return false;
    std::string_view link(target, static_cast<size_t>(length));
    while (!link.empty() && link.back() == '/') link.remove_suffix(1);
    const size_t slash = link.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? link : link.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base.size() > N) return false;
    text.Assign(base);
    return true;
}

void ReadUsbFacts(NodeFacts &facts) {
    facts.onUsb = LinkBaseName(facts, "device", facts.interface) &&
                  ReadHex(facts, "device/bInterfaceNumber", facts.interfaceNumber) &&
                  ReadHex(facts, "device/../idVendor", facts.vendor) &&
                  ReadHex(facts, "device/../idProduct", facts.product);
    if (!facts.onUsb) return;
    LinkBaseName(facts, "device/driver", facts.driver);
    ReadHex(facts, "device/bInterfaceClass", facts.interfaceClass);
    ReadAttribute(facts, "device/../busnum", facts.busNumber);
    ReadAttribute(facts, "device/../devnum", facts.deviceNumber);
    ReadAttribute(facts, "device/../product", facts.productName);
    ReadAttribute(facts, "device/../serial", facts.serial);
}

// Everything sysfs says of node `node` that listing and naming need.
NodeFacts ReadNodeFacts(unsigned long number, std::string_view node) {
    NodeFacts facts;
    facts.number = number;
    facts.node.Assign(node);
    facts.index = ReadNumber(facts, "index");
    facts.hasName = ReadAttribute(facts, "name", facts.name);
    ReadUsbFacts(facts);
    return facts;
}

// "videoN" with N a decimal number.
std::optional<unsigned long> ParseNodeNumber(const char *entry) {
    const std::string_view name(entry);
    const size_t prefix = sizeof kNodePrefix - 1;
    if (name.size() <= prefix || name.compare(0, prefix, kNodePrefix) != 0 || name.size() > prefix + 9)
        return std::nullopt;
    unsigned long number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return number;
}

struct NodeName {
    unsigned long number;
    FixedText<16> name;
};

HRESULT ReadNodeNames(std::vector<NodeName> &nodes) {
    DIR *directory = opendir(kClassDirectory);
    if (directory == nullptr) return errno == ENOENT ? S_OK : ResultFromErrno(errno);
    while (const dirent *entry = readdir(directory)) {
        if (std::optional<unsigned long> number = ParseNodeNumber(entry->d_name)) {
            NodeName node{*number, {}};
            node.name.Assign(entry->d_name);
            nodes.push_back(node);
        }
    }
    closedir(directory);
    std::sort(nodes.begin(), nodes.end(), [](const NodeName &a, const NodeName &b) { return a.number < b.number; });
    return S_OK;
}

enum class Verdict { Listed, NotListed, AskTheNode };

// What sysfs alone decides: uvcvideo's nodes by their index.
Verdict FromSysfs(const NodeFacts &facts) {
    if (!facts.onUsb || facts.driver.View() != kUvcDriver || facts.interfaceClass.View() != kVideoInterfaceClass ||
        !facts.index)
        return Verdict::AskTheNode;
    return *facts.index == 0 ? Verdict::Listed : Verdict::NotListed;
}

std::string DevicePath(const NodeFacts &facts) {
    return std::string(kDeviceDirectory) + std::string(facts.node.View());
}

bool IsCaptureNode(const NodeFacts &facts) {
    const int fd = OpenRetryingInterrupts(DevicePath(facts).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return !facts.index || *facts.index == 0;
    v4l2_capability capability{};
    const int result = IoctlRetryingInterrupts(fd, VIDIOC_QUERYCAP, &capability);
    close(fd);
    if (result < 0) return false;
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                                  : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::u16string Utf16(std::string_view text) { return Utf8ToUtf16(std::string(text)); }

// The USB device's sysfs name, its bus and port chain: "1-2.3" of the
// interface "1-2.3:1.0".
std::string_view UsbPort(const NodeFacts &facts) {
    const std::string_view interface = facts.interface.View();
    return interface.substr(0, interface.find(':'));
}

// The instance part of the device path: the serial number when the device
// has one, else the port, as Windows' instance ids are. Characters that
// separate a path's parts, or that Windows keeps for the ids it makes up
// itself ('&'), are given as '_'.
std::string InstancePart(const NodeFacts &facts) {
    std::string instance(facts.serial.Empty() ? UsbPort(facts) : facts.serial.View());
    for (char &c : instance) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#' || c == '\\' || c == '/' || c == '&') c = '_';
    }
    return instance;
}

std::u16string WindowsDevicePath(const NodeFacts &facts) {
    return u"\\\\?\\usb#vid_" + Utf16(facts.vendor.View()) + u"&pid_" + Utf16(facts.product.View()) + u"&mi_" +
           Utf16(facts.interfaceNumber.View()) + u"#" + Utf16(InstancePart(facts)) + u"#" + kCaptureInterface +
           u"\\global";
}

std::optional<std::string> ReadDescriptors(const NodeFacts &facts) {
    char path[PATH_MAX];
    if (!NodePath(path, facts, "device/../descriptors")) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

std::optional<ExtensionUnit> ExtensionUnitOf(const NodeFacts &facts) {
    const std::optional<std::string> descriptors = ReadDescriptors(facts);
    if (!descriptors) return std::nullopt;
    const auto number = static_cast<uint8_t>(std::stoul(std::string(facts.interfaceNumber.View()), nullptr, 16));
    return FindExtensionUnit(std::vector<uint8_t>(descriptors->begin(), descriptors->end()), number,
                             kVendorExtensionUnit);
}

HRESULT OpenCamera(const std::string &devnode, const std::optional<ExtensionUnit> &unit, IBaseFilter **filter) {
    const int fd = OpenRetryingInterrupts(devnode.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        OutputDebugStringW(Utf8ToUtf16(DescribeOpenFailure(devnode, error) + "\n").c_str());
        return ResultFromErrno(error);
    }
    *filter = CreateUvcFilter(fd, devnode, unit);
    return *filter != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::shared_ptr<const VideoInputDevice> MakeEntry(const NodeFacts &facts) {
    VideoInputDevice device;
    if (!facts.productName.Empty()) device.friendlyName = Utf16(facts.productName.View());
    else if (facts.hasName) device.friendlyName = Utf16(facts.name.View());
    std::optional<ExtensionUnit> unit;
    if (facts.onUsb) {
        device.devicePath = WindowsDevicePath(facts);
        unit = ExtensionUnitOf(facts);
        if (!facts.serial.Empty()) device.serialNumber = std::string(facts.serial.View());
        device.usbPort = std::string(UsbPort(facts));
    }
    device.videoNode = DevicePath(facts);
    device.open = [devnode = DevicePath(facts), unit](IBaseFilter **filter) {
        return OpenCamera(devnode, unit, filter);
    };
    return std::make_shared<const VideoInputDevice>(std::move(device));
}

// What listing keeps between calls, and its scratch space (kept so that a
// repeated listing reuses the memory).
struct Listing {
    std::mutex lock;
    struct Camera {
        NodeFacts facts;
        std::shared_ptr<const VideoInputDevice> device;
        bool seen = false;
    };
    std::vector<Camera> cameras;  // those listed last time, in node order
    std::vector<NodeName> nodes;
    std::vector<size_t> listed;   // indexes into `cameras`, in node order
};

Listing &TheListing() {
    static Listing listing;
    return listing;
}

// The entry of node `facts`: last time's when its facts are unchanged.
size_t EntryFor(Listing &listing, const NodeFacts &facts) {
    for (size_t i = 0; i < listing.cameras.size(); ++i)
        if (!listing.cameras[i].seen && listing.cameras[i].facts == facts) {
            listing.cameras[i].seen = true;
            return i;
        }
    listing.cameras.push_back({facts, MakeEntry(facts), true});
    return listing.cameras.size() - 1;
}

// Of the asked nodes on one USB interface, the one of lowest index stays.
bool TakesPlaceOfAnother(Listing &listing, const NodeFacts &facts) {
    if (!facts.onUsb) return false;
    for (size_t &i : listing.listed) {
        const NodeFacts &other = listing.cameras[i].facts;
        if (!other.onUsb || other.interface != facts.interface || FromSysfs(other) != Verdict::AskTheNode) continue;
        if (other.index.value_or(0) > facts.index.value_or(0)) i = EntryFor(listing, facts);
        return true;
    }
    return false;
}

HRESULT ListUvcVideoCameras(DeviceList &devices) {
    Listing &listing = TheListing();
    std::lock_guard<std::mutex> guard(listing.lock);
    listing.nodes.clear();
    listing.listed.clear();
    const HRESULT hr = ReadNodeNames(listing.nodes);
    if (FAILED(hr)) return hr;
    for (Listing::Camera &camera : listing.cameras) camera.seen = false;
    for (const NodeName &node : listing.nodes) {
        const NodeFacts facts = ReadNodeFacts(node.number, node.name.View());
        Verdict verdict = FromSysfs(facts);
        if (verdict == Verdict::AskTheNode) {
            if (!IsCaptureNode(facts)) continue;
            if (TakesPlaceOfAnother(listing, facts)) continue;
            verdict = Verdict::Listed;
        }
        if (verdict == Verdict::Listed) listing.listed.push_back(EntryFor(listing, facts));
    }
    devices.reserve(devices.size() + listing.listed.size());
    for (size_t i : listing.listed) devices.push_back(listing.cameras[i].device);
    // Cameras gone since last time are forgotten.
    listing.cameras.erase(std::remove_if(listing.cameras.begin(), listing.cameras.end(),
                                         [](const Listing::Camera &camera) { return !camera.seen; }),
                          listing.cameras.end());
    return S_OK;
}

}  // namespace

const DeviceSource kUvcVideoCameras = {"uvcvideo", ListUvcVideoCameras};

}  // namespace zmra::platform
