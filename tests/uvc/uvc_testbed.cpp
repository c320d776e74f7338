#include "uvc_testbed.h"

#include "sim_wire.h"

#include <umockdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zmra::test {

const uint8_t kVendorUnitGuid[16] = {0xAD, 0xCC, 0xB1, 0xC2, 0xF6, 0xAB, 0xB8, 0x48,
                                     0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC};
// Another vendor's unit on the same interface.
const uint8_t kOtherUnitGuid[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                    0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};

namespace {

void Put16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append(std::vector<uint8_t> &out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The control lengths of the simulated camera's extension unit.
const std::map<uint8_t, uint16_t> kCameraLengths = {{2, 64}, {3, 64}, {10, 1}, {11, 16}, {12, 64}};

std::string Format(const char *format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::vector<uint8_t> UvcDescriptors(uint16_t vendor, uint16_t product, uint8_t controlInterface,
                                    const std::vector<ExtensionUnitSpec> &units) {
    const uint8_t streamingInterface = static_cast<uint8_t>(controlInterface + 1);
    // Class-specific VideoControl descriptors: header, terminals and units.
    std::vector<uint8_t> control;
    Append(control, {0x0D, 0x24, 0x01, 0x10, 0x01, 0, 0, 0x80, 0x8D, 0x5B, 0x00, 0x01, streamingInterface});
    Append(control, {0x12, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x03, 0x0A, 0x00, 0x00});
    Append(control, {0x0B, 0x24, 0x05, 0x02, 0x01, 0x00, 0x40, 0x02, 0x7F, 0x17, 0x00});
    uint8_t source = 0x02;
    for (const ExtensionUnitSpec &unit : units) {
        Append(control, {27, 0x24, 0x06, unit.unitId});
        control.insert(control.end(), unit.guid, unit.guid + 16);
        Append(control, {0x10, 0x01, source, 0x02, 0xFF, 0xFF, 0x00});
        source = unit.unitId;
    }
    Append(control, {0x09, 0x24, 0x03, 0x05, 0x01, 0x01, 0x00, source, 0x00});
    const auto controlLength = static_cast<uint16_t>(control.size());
    control[5] = static_cast<uint8_t>(controlLength);
    control[6] = static_cast<uint8_t>(controlLength >> 8);

    std::vector<uint8_t> configuration;
    Append(configuration, {0x09, 0x02, 0, 0, 0x02, 0x01, 0x00, 0x80, 0xFA});
    Append(configuration, {0x08, 0x0B, controlInterface, 0x02, 0x0E, 0x03, 0x00, 0x02});
    Append(configuration, {0x09, 0x04, controlInterface, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x02});
    configuration.insert(configuration.end(), control.begin(), control.end());
    Append(configuration, {0x07, 0x05, 0x83, 0x03, 0x10, 0x00, 0x08});
    Append(configuration, {0x05, 0x25, 0x03, 0x10, 0x00});
    Append(configuration, {0x09, 0x04, streamingInterface, 0x00, 0x00, 0x0E, 0x02, 0x00, 0x00});
    Append(configuration, {0x0E, 0x24, 0x01, 0x01, 0x0E, 0x00, 0x81, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00});
    const auto total = static_cast<uint16_t>(configuration.size());
    configuration[2] = static_cast<uint8_t>(total);
    configuration[3] = static_cast<uint8_t>(total >> 8);

    std::vector<uint8_t> all = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
    Put16(all, vendor);
    Put16(all, product);
    Append(all, {0x00, 0x01, 0x01, 0x02, 0x00, 0x01});
    all.insert(all.end(), configuration.begin(), configuration.end());
    return all;
}

// ---- FakeNode ---------------------------------------------------------------

FakeNode::~FakeNode() {
    if (camera_ != nullptr) camera_->Release();
}

void FakeNode::AttachCamera(uint8_t unitId) {
    std::lock_guard<std::mutex> guard(lock_);
    camera_ = sim::SimCamera::Create();
    unitId_ = unitId;
    lengths_ = kCameraLengths;
}

void FakeNode::SetControlLength(uint8_t selector, uint16_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    lengths_[selector] = length;
}

void FakeNode::ScriptControl(uint8_t selector, std::vector<uint8_t> reply) {
    std::lock_guard<std::mutex> guard(lock_);
    scripted_[selector] = std::move(reply);
}

void FakeNode::SetControl(uint32_t cid, int32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    controls_[cid] = value;
}

std::optional<int32_t> FakeNode::Control(uint32_t cid) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = controls_.find(cid);
    if (found == controls_.end()) return std::nullopt;
    return found->second;
}

void FakeNode::InjectFault(const IoctlFault &fault) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back(fault);
}

std::vector<IoctlRecord> FakeNode::Log() const {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

std::vector<IoctlRecord> FakeNode::Queries() const {
    std::vector<IoctlRecord> queries;
    for (const IoctlRecord &record : Log())
        if (record.request == UVCIOC_CTRL_QUERY) queries.push_back(record);
    return queries;
}

void FakeNode::ClearLog() {
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
    if (camera_ != nullptr) camera_->ClearLog();
}

int FakeNode::OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
    static_cast<FakeNode *>(self)->Handle(client);
    return TRUE;
}

int FakeNode::FaultFor(const IoctlRecord &record) {
    for (IoctlFault &fault : faults_) {
        if (fault.times == 0) continue;
        if (fault.request && *fault.request != record.request) continue;
        if (fault.query && *fault.query != record.query) continue;
        if (fault.selector && *fault.selector != record.selector) continue;
        if (fault.cid && *fault.cid != record.cid) continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.times > 0) --fault.times;
        return fault.error;
    }
    return 0;
}

void FakeNode::Handle(UMockdevIoctlClient *client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::vector<UMockdevIoctlData *> resolved;
    // The memory a pointer at `offset` of `parent` points to, copied here
    // and written back to the caller when the ioctl completes.
    auto resolveData = [&](UMockdevIoctlData *parent, size_t offset, size_t length) -> UMockdevIoctlData * {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(parent, offset, length, nullptr);
        if (data != nullptr) resolved.push_back(data);
        return data;
    };
    auto resolve = [&](UMockdevIoctlData *parent, size_t offset, size_t length) -> uint8_t * {
        UMockdevIoctlData *data = resolveData(parent, offset, length);
        return data != nullptr ? data->data : nullptr;
    };

    std::lock_guard<std::mutex> guard(lock_);
    IoctlRecord record;
    record.request = request;
    int error = ENOTTY;
    if (request == VIDIOC_QUERYCAP) {
        auto *capability = reinterpret_cast<v4l2_capability *>(resolve(arg, 0, sizeof(v4l2_capability)));
        std::memset(capability, 0, sizeof *capability);
        std::snprintf(reinterpret_cast<char *>(capability->driver), sizeof capability->driver, "uvcvideo");
        std::snprintf(reinterpret_cast<char *>(capability->card), sizeof capability->card, "%s", devnode_.c_str());
        capability->device_caps = caps_;
        capability->capabilities = caps_ | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
        error = 0;
    } else if (request == UVCIOC_CTRL_QUERY && camera_ != nullptr) {
        UMockdevIoctlData *structure = resolveData(arg, 0, sizeof(uvc_xu_control_query));
        auto *query = reinterpret_cast<uvc_xu_control_query *>(structure->data);
        record.unit = query->unit;
        record.selector = query->selector;
        record.query = query->query;
        record.size = query->size;
        uint8_t *data =
            query->size > 0 ? resolve(structure, offsetof(uvc_xu_control_query, data), query->size) : nullptr;
        if (query->query == UVC_SET_CUR && data != nullptr) record.data.assign(data, data + query->size);
        error = FaultFor(record);
        if (error == 0) error = AnswerQuery(record, data);
    } else if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
        auto *control = reinterpret_cast<v4l2_control *>(resolve(arg, 0, sizeof(v4l2_control)));
        record.cid = control->id;
        record.value = control->value;
        error = FaultFor(record);
        if (error == 0) error = AnswerControl(record, request == VIDIOC_S_CTRL);
        if (error == 0) control->value = record.value;
    }
    record.error = error;
    log_.push_back(record);
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    for (UMockdevIoctlData *data : resolved) g_object_unref(data);
}

int FakeNode::AnswerQuery(IoctlRecord &record, uint8_t *data) {
    // uvcvideo's answers: ENOENT for a unit or control it does not know,
    // ENOBUFS for a size other than the control's length.
    if (record.unit != unitId_) return ENOENT;
    const auto length = lengths_.find(record.selector);
    if (length == lengths_.end()) return ENOENT;
    if (record.query == UVC_GET_LEN) {
        if (record.size != 2) return ENOBUFS;
        data[0] = static_cast<uint8_t>(length->second);
        data[1] = static_cast<uint8_t>(length->second >> 8);
        record.data.assign(data, data + 2);
        return 0;
    }
    if (record.query != UVC_SET_CUR && record.query != UVC_GET_CUR) return EINVAL;
    if (record.size != length->second) return ENOBUFS;
    const bool set = record.query == UVC_SET_CUR;
    const auto scripted = scripted_.find(record.selector);
    if (scripted != scripted_.end()) {
        if (set) return 0;
        std::fill(data, data + record.size, uint8_t{0});
        std::copy_n(scripted->second.begin(), std::min<size_t>(record.size, scripted->second.size()), data);
        record.data.assign(data, data + record.size);
        return 0;
    }
    // The camera takes and gives its own length of the bytes.
    const auto own = kCameraLengths.find(record.selector);
    const size_t carried = std::min<size_t>(record.size, own == kCameraLengths.end() ? record.size : own->second);
    KSP_NODE header{};
    header.Property.Set = sim::wire::kExtensionUnitSet;
    header.Property.Id = record.selector;
    header.Property.Flags = (set ? sim::wire::kFlagSet : sim::wire::kFlagGet) | sim::wire::kFlagTopology;
    header.NodeId = sim::wire::kExtensionUnitNode;
    std::vector<uint8_t> buffer(data, data + carried);
    if (!set) std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    ULONG returned = 0;
    const HRESULT hr = camera_->KsProperty(&header.Property, sizeof header, buffer.data(),
                                           static_cast<ULONG>(buffer.size()), &returned);
    if (FAILED(hr)) return EPIPE;  // the camera stalled the request
    if (!set) {
        std::fill(data, data + record.size, uint8_t{0});
        std::copy(buffer.begin(), buffer.end(), data);
        record.data.assign(data, data + record.size);
    }
    return 0;
}

int FakeNode::AnswerControl(IoctlRecord &record, bool set) {
    const auto found = controls_.find(record.cid);
    if (found == controls_.end()) return EINVAL;
    if (set) found->second = record.value;
    else record.value = found->second;
    return 0;
}

// ---- UvcTestbed -------------------------------------------------------------

UvcTestbed::UvcTestbed() : bed_(umockdev_testbed_new()) {
    gchar *root = umockdev_testbed_get_root_dir(bed_);
    root_ = root;
    g_free(root);
    mkdir((root_ + "/dev").c_str(), 0755);
    EXPECT_TRUE(umockdev_in_mock_environment()) << "run the test with umockdev's preload library";
}

UvcTestbed::~UvcTestbed() {
    for (const std::unique_ptr<FakeNode> &node : nodes_)
        umockdev_testbed_detach_ioctl(bed_, node->Devnode().c_str(), nullptr);
    for (UMockdevIoctlBase *handler : handlers_) g_object_unref(handler);
    g_object_unref(bed_);
}

std::string UvcTestbed::DeviceFile(int node) const { return root_ + "/dev/video" + std::to_string(node); }

FakeNode &UvcTestbed::AddNode(const std::string &parent, int node, const std::string &name, int index,
                              uint32_t caps, bool linkInterface) {
    const std::string number = std::to_string(node);
    const std::string devnode = "/dev/video" + number;
    const std::string nodeName = "video" + number;
    gchar *path = umockdev_testbed_add_device(
        bed_, "video4linux", nodeName.c_str(), parent.c_str(), "name", (name + "\n").c_str(), "index",
        (std::to_string(index) + "\n").c_str(), "dev", ("81:" + number + "\n").c_str(), nullptr, "DEVNAME",
        devnode.c_str(), "MAJOR", "81", "MINOR", number.c_str(), nullptr);
    EXPECT_NE(path, nullptr);
    if (path != nullptr) nodePaths_[node] = path;
    // The class device's link to the device it belongs to, as the kernel makes it.
    if (linkInterface) {
        const std::string device = "../../" + parent.substr(parent.rfind('/') + 1);
        umockdev_testbed_set_attribute_link(bed_, path, "device", device.c_str());
    }
    g_free(path);
    const int fd = creat(DeviceFile(node).c_str(), 0666);
    EXPECT_GE(fd, 0);
    close(fd);

    nodes_.push_back(std::make_unique<FakeNode>(devnode, caps));
    FakeNode &fake = *nodes_.back();
    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(FakeNode::OnIoctl), &fake);
    GError *error = nullptr;
    EXPECT_TRUE(umockdev_testbed_attach_ioctl(bed_, devnode.c_str(), handler, &error))
        << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    handlers_.push_back(handler);
    return fake;
}

FakeNode &UvcTestbed::AddUsbCamera(const CameraSpec &spec) {
    gchar *usb = umockdev_testbed_add_device(
        bed_, "usb", spec.port.c_str(), nullptr, "idVendor", Format("%04x\n", spec.vendor).c_str(), "idProduct",
        Format("%04x\n", spec.product).c_str(), "bDeviceClass", "ef\n", nullptr, "DEVTYPE", "usb_device", nullptr);
    std::vector<uint8_t> descriptors = UvcDescriptors(spec.vendor, spec.product, spec.controlInterface, spec.units);
    umockdev_testbed_set_attribute_binary(bed_, usb, "descriptors", descriptors.data(),
                                          static_cast<int>(descriptors.size()));
    if (!spec.serial.empty()) umockdev_testbed_set_attribute(bed_, usb, "serial", (spec.serial + "\n").c_str());
    const std::string interfaceName = spec.port + ":1." + std::to_string(spec.controlInterface);
    gchar *interface = umockdev_testbed_add_device(
        bed_, "usb", interfaceName.c_str(), usb, "bInterfaceNumber", Format("%02x\n", spec.controlInterface).c_str(),
        "bInterfaceClass", "0e\n", "bInterfaceSubClass", "01\n", nullptr, "DEVTYPE", "usb_interface", nullptr);
    const std::string parent = interface;
    usbPaths_[spec.port] = {usb, interface};
    g_free(usb);
    g_free(interface);

    FakeNode &capture = AddNode(parent, spec.captureNode, spec.name, 0,
                                V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true);
    for (const ExtensionUnitSpec &unit : spec.units)
        if (std::memcmp(unit.guid, kVendorUnitGuid, 16) == 0) capture.AttachCamera(unit.unitId);
    if (spec.metadataNode >= 0)
        AddNode(parent, spec.metadataNode, spec.name, 1, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, true);
    return capture;
}

FakeNode &UvcTestbed::AddPlatformCaptureNode(int node, const std::string &name) {
    gchar *device = umockdev_testbed_add_device(bed_, "platform", ("vivid." + std::to_string(node)).c_str(),
                                                nullptr, "driver_override", "(null)\n", nullptr, nullptr);
    const std::string parent = device;
    g_free(device);
    return AddNode(parent, node, name, 0, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true);
}

void UvcTestbed::Uevent(int node, const char *action) {
    const auto path = nodePaths_.find(node);
    ASSERT_NE(path, nodePaths_.end()) << "no node video" << node;
    umockdev_testbed_uevent(bed_, path->second.c_str(), action);
}

void UvcTestbed::UnplugUsbCamera(const CameraSpec &spec) {
    for (int node : {spec.captureNode, spec.metadataNode}) {
        const auto path = nodePaths_.find(node);
        if (node < 0 || path == nodePaths_.end()) continue;
        umockdev_testbed_uevent(bed_, path->second.c_str(), "remove");
        const std::string devnode = "/dev/video" + std::to_string(node);
        for (auto fake = nodes_.begin(); fake != nodes_.end(); ++fake) {
            if ((*fake)->Devnode() != devnode) continue;
            umockdev_testbed_detach_ioctl(bed_, devnode.c_str(), nullptr);
            unplugged_.push_back(std::move(*fake));
            nodes_.erase(fake);
            break;
        }
        umockdev_testbed_remove_device(bed_, path->second.c_str());
        unlink(DeviceFile(node).c_str());
        nodePaths_.erase(path);
    }
    const auto usb = usbPaths_.find(spec.port);
    if (usb == usbPaths_.end()) return;
    for (auto device = usb->second.rbegin(); device != usb->second.rend(); ++device)
        umockdev_testbed_remove_device(bed_, device->c_str());
    usbPaths_.erase(usb);
}

void UvcTestbed::RemoveDeviceFile(int node) { EXPECT_EQ(unlink(DeviceFile(node).c_str()), 0); }

void UvcTestbed::DenyAccess(int node) { EXPECT_EQ(chmod(DeviceFile(node).c_str(), 0), 0); }

std::vector<int> UvcTestbed::DeviceDescriptors() const {
    const std::string devices = root_ + "/dev/";
    std::vector<int> found;
    DIR *directory = opendir("/proc/self/fd");
    EXPECT_NE(directory, nullptr);
    if (directory == nullptr) return found;
    while (const dirent *entry = readdir(directory)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        if (std::string(target, static_cast<size_t>(length)).rfind(devices, 0) == 0)
            found.push_back(std::atoi(entry->d_name));
    }
    closedir(directory);
    return found;
}

// ---- WithoutPermissionOverride ----------------------------------------------

namespace {
constexpr uint32_t kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() {
    __user_cap_data_struct data[2] = {};
    if (!Capabilities(data, false) || (data[0].effective & kOverrides) == 0) return;
    data[0].effective &= ~kOverrides;
    dropped_ = Capabilities(data, true);
    EXPECT_TRUE(dropped_);
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
    if (!dropped_) return;
    __user_cap_data_struct data[2] = {};
    Capabilities(data, false);
    data[0].effective |= kOverrides & data[0].permitted;
    Capabilities(data, true);
}

}  // namespace zmra::test
