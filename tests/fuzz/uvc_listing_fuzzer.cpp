// The uvcvideo device source over a generated sysfs tree: capture and
// metadata nodes with names, indices, USB parents, ids, interface numbers
// and descriptors of any bytes, device files present or not, and a fake
// driver whose VIDIOC_QUERYCAP answers capture, metadata or ENOTTY. The
// platform's system device enumerator lists them, each is opened and let
// go; names must be well-formed text, USB paths must carry lowercase hex
// ids, and no descriptor may stay open. Runs under umockdev's preload
// library (scripts/fuzz sets it), which reroutes /sys and /dev.
//
// Layout: byte 0 how many of the eight nodes answer (mod 9); for each of
// those a flags byte
//   bit 0  the node links to its USB interface (else it has no device)
//   bit 2  QUERYCAP answers a capture node (else a metadata node)
//   bit 3  QUERYCAP fails with ENOTTY
// then for every node its texts, each a length byte and the bytes: name,
// index, idVendor, idProduct, bInterfaceNumber, and the descriptors (two
// length bytes).
#include "platform/platform.h"

#include <umockdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Finding(const std::string &what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text(size_t length) {
        std::string text;
        while (length-- > 0 && at_ < size_) text += static_cast<char>(data_[at_++]);
        return text;
    }
    std::string Short() { return Text(Byte()); }
    std::string Long() {
        const size_t length = Byte() | (static_cast<size_t>(Byte()) << 8);
        return Text(length);
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The fake driver of one node: QUERYCAP only.
struct Driver {
    bool answers = true;
    uint32_t caps = 0;
};

int OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
    const Driver &driver = *static_cast<const Driver *>(self);
    if (umockdev_ioctl_client_get_request(client) != VIDIOC_QUERYCAP || !driver.answers) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(v4l2_capability), nullptr);
    auto *capability = reinterpret_cast<v4l2_capability *>(data->data);
    std::memset(capability, 0, sizeof *capability);
    std::snprintf(reinterpret_cast<char *>(capability->driver), sizeof capability->driver, "uvcvideo");
    capability->device_caps = driver.caps;
    capability->capabilities = driver.caps | V4L2_CAP_DEVICE_CAPS;
    umockdev_ioctl_client_complete(client, 0, 0);
    g_object_unref(data);
    return TRUE;
}

void SetBytes(UMockdevTestbed *bed, const char *device, const char *name, const std::string &bytes) {
    umockdev_testbed_set_attribute_binary(bed, device, name,
                                          reinterpret_cast<guint8 *>(const_cast<char *>(bytes.data())),
                                          static_cast<gint>(bytes.size()));
}

// Descriptors of this process open under `root`.
int OpenUnder(const std::string &root) {
    int count = 0;
    DIR *directory = opendir("/proc/self/fd");
    if (directory == nullptr) return 0;
    while (const dirent *entry = readdir(directory)) {
        char target[PATH_MAX];
        const ssize_t length = readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind(root, 0) == 0) ++count;
    }
    closedir(directory);
    return count;
}

bool WellFormed(const WCHAR *text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 == length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::u16string ReadText(IPropertyBag &bag, const char16_t *name, bool &present) {
    VARIANT value;
    VariantInit(&value);
    present = SUCCEEDED(bag.Read(name, &value, nullptr)) && value.vt == VT_BSTR;
    std::u16string text;
    if (present && value.bstrVal != nullptr) {
        if (!WellFormed(value.bstrVal, SysStringLen(value.bstrVal))) Finding("a listed text is not well-formed");
        text.assign(value.bstrVal, SysStringLen(value.bstrVal));
    }
    VariantClear(&value);
    return text;
}

// "\\?\usb#vid_VVVV&pid_PPPP&mi_II#..." with lowercase hex digits.
void CheckUsbPath(const std::u16string &path) {
    const std::u16string head = u"\\\\?\\usb#vid_";
    if (path.compare(0, head.size(), head) != 0) Finding("a device path of another shape");
    for (size_t i = head.size(); i < head.size() + 4 && i < path.size(); ++i) {
        const char16_t c = path[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) Finding("a vendor id that is not lowercase hex");
    }
}

void ListAndOpenAll() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ICreateDevEnum *system = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&system))))
        Finding("no system device enumerator");
    IEnumMoniker *monikers = nullptr;
    if (system->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK && monikers != nullptr) {
        IMoniker *moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
                bool named = false, located = false;
                ReadText(*bag, u"FriendlyName", named);
                const std::u16string path = ReadText(*bag, u"DevicePath", located);
                if (!named) Finding("a listed camera without a friendly name");
                if (located) CheckUsbPath(path);
                bag->Release();
            }
            IBaseFilter *filter = nullptr;
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
                filter->Release();
            moniker->Release();
        }
        monikers->Release();
    }
    system->Release();
    CoUninitialize();
}

constexpr int kMostNodes = 8;

// One node of the tree: a USB device, its VideoControl interface and the
// V4L2 node on it, made once.
struct Node {
    std::string usb, interface, node;  // sysfs paths
    Driver driver;
};

// One testbed for the whole run, its tree made once: umockdev's preload
// library keeps a bounded table of what it reroutes, and adding and
// removing devices takes it tens of milliseconds. The inputs rewrite the
// attributes, the links and the drivers' answers.
struct Bed {
    UMockdevTestbed *bed = nullptr;
    std::string root;
    Node nodes[kMostNodes];
};

Bed &TheBed() {
    static Bed *made = [] {
        auto *world = new Bed;
        world->bed = umockdev_testbed_new();
        UMockdevTestbed *bed = world->bed;
        gchar *root = umockdev_testbed_get_root_dir(bed);
        world->root = root;
        g_free(root);
        mkdir((world->root + "/dev").c_str(), 0755);
        if (!umockdev_in_mock_environment()) {
            // Without the preload library the fuzzer would list the
            // machine's own cameras.
            std::fprintf(stderr, "run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)\n");
            std::exit(1);
        }
        for (int i = 0; i < kMostNodes; ++i) {
            Node &node = world->nodes[i];
            const std::string number = std::to_string(i);
            const std::string port = "1-" + std::to_string(i + 1);
            const std::string devnode = "/dev/video" + number;
            gchar *usb = umockdev_testbed_add_device(bed, "usb", port.c_str(), nullptr, nullptr, nullptr);
            gchar *interface = umockdev_testbed_add_device(bed, "usb", (port + ":1.0").c_str(), usb, nullptr, nullptr);
            gchar *video = umockdev_testbed_add_device(bed, "video4linux", ("video" + number).c_str(), interface,
                                                       nullptr, "DEVNAME", devnode.c_str(), nullptr);
            node.usb = usb;
            node.interface = interface;
            node.node = video;
            g_free(usb);
            g_free(interface);
            g_free(video);
            // Every node has its device file: umockdev's preload library
            // loses track of an emulated node that fails to open (and
            // aborts once its table is full), so nodes that cannot be
            // opened are left to the uvc suites.
            close(creat((world->root + devnode).c_str(), 0666));
            UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
            g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), &node.driver);
            if (!umockdev_testbed_attach_ioctl(bed, devnode.c_str(), handler, nullptr)) {
                std::fprintf(stderr, "umockdev would not attach a driver to %s\n", devnode.c_str());
                std::exit(1);
            }
        }
        return world;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    unsetenv("ZMRA_SIM");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    Bed &world = TheBed();
    UMockdevTestbed *bed = world.bed;

    const int listed = input.Byte() % (kMostNodes + 1);
    for (int i = 0; i < kMostNodes; ++i) {
        Node &node = world.nodes[i];
        // Nodes past the count answer no QUERYCAP: the source passes them by.
        const uint8_t flags = i < listed ? input.Byte() : 0x08;
        const std::string name = input.Short(), index = input.Short(), vendor = input.Short(),
                          product = input.Short(), interface = input.Short(), descriptors = input.Long();
        SetBytes(bed, node.usb.c_str(), "idVendor", vendor);
        SetBytes(bed, node.usb.c_str(), "idProduct", product);
        SetBytes(bed, node.usb.c_str(), "descriptors", descriptors);
        SetBytes(bed, node.interface.c_str(), "bInterfaceNumber", interface);
        SetBytes(bed, node.node.c_str(), "name", name);
        SetBytes(bed, node.node.c_str(), "index", index);
        // On a USB interface only while it links to it.
        const std::string link = world.root + node.node + "/device";
        unlink(link.c_str());
        if (flags & 1) {
            const std::string device = "../../" + node.interface.substr(node.interface.rfind('/') + 1);
            umockdev_testbed_set_attribute_link(bed, node.node.c_str(), "device", device.c_str());
        }
        node.driver.answers = (flags & 8) == 0;
        node.driver.caps = (flags & 4) ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                       : V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    }

    ListAndOpenAll();
    if (OpenUnder(world.root) != 0) Finding("a device node stayed open");
    return 0;
}
