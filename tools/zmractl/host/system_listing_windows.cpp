// The system's listing on Windows: the system device enumerator's monikers
// of the video-input category, in their order, with the property bag's
// "FriendlyName" and "DevicePath"; the serial number and port from the
// device tree above the interface that the device path names.
#include "host/system_listing.h"

#include "service/failure.h"

// The standard headers come before the system's: strsafe.h, which the
// DirectShow headers pull in, poisons names that <string> uses.
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <cfgmgr32.h>

namespace zmractl {
namespace {

std::string Utf8(const std::wstring &text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            length, nullptr, nullptr);
    return out;
}

template <class Interface>
void ReleaseAll(Interface *&object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// One text property of a bag; false when it cannot be read.
bool ReadText(IPropertyBag *bag, const wchar_t *name, std::wstring &text) {
    VARIANT value;
    VariantInit(&value);
    const bool read = SUCCEEDED(bag->Read(name, &value, nullptr));
    if (read && value.vt == VT_BSTR && value.bstrVal != nullptr)
        text.assign(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return read;
}

// "\\?\usb#vid_1234&pid_5678&mi_00#7&1b2c&0&0000#{...}\global" names the
// interface whose instance id is "usb\vid_1234&pid_5678&mi_00\7&1b2c&0&0000".
std::wstring InstanceIdOf(const std::wstring &devicePath) {
    std::wstring id = devicePath;
    if (id.rfind(L"\\\\?\\", 0) == 0) id = id.substr(4);
    const size_t category = id.find(L"#{");
    if (category != std::wstring::npos) id.resize(category);
    for (wchar_t &c : id)
        if (c == L'#') c = L'\\';
    return id;
}

std::wstring DeviceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return id;
}

// The USB device itself: the interface's parent for one function of a
// composite device ("&mi_"), else the node.
bool UsbDeviceOf(const std::wstring &devicePath, DEVINST &device) {
    std::wstring id = InstanceIdOf(devicePath);
    DEVINST node = 0;
    if (CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return false;
    std::wstring lower = id;
    for (wchar_t &c : lower) c = static_cast<wchar_t>(towlower(c));
    if (lower.find(L"&mi_") != std::wstring::npos) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return false;
        node = parent;
    }
    device = node;
    return true;
}

// Windows makes a USB device's instance id its serial number when the
// device has one; ids it makes up itself hold '&'.
std::string SerialOf(DEVINST device) {
    const std::wstring id = DeviceId(device);
    const size_t slash = id.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {};
    const std::wstring instance = id.substr(slash + 1);
    if (instance.empty() || instance.find(L'&') != std::wstring::npos) return {};
    return Utf8(instance);
}

// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)" gives the hub ports from
// the root hub down: "2.3" (Windows names no bus numbers).
std::string PortOf(DEVINST device) {
    wchar_t paths[1024] = {};
    ULONG bytes = sizeof paths - sizeof(wchar_t);
    if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_LOCATION_PATHS, nullptr, paths, &bytes, 0) !=
        CR_SUCCESS)
        return {};
    const std::wstring path = paths;  // the first of the list
    std::string chain;
    for (size_t at = path.find(L"#USB("); at != std::wstring::npos; at = path.find(L"#USB(", at + 1)) {
        const size_t close = path.find(L')', at);
        if (close == std::wstring::npos) break;
        if (!chain.empty()) chain += '.';
        chain += Utf8(path.substr(at + 5, close - at - 5));
    }
    return chain;
}

SystemDevice Describe(IPropertyBag *bag, bool &named) {
    SystemDevice device;
    std::wstring friendlyName;
    named = ReadText(bag, L"FriendlyName", friendlyName);
    device.friendlyName = Utf8(friendlyName);
    std::wstring devicePath;
    ReadText(bag, L"DevicePath", devicePath);
    device.devicePath = Utf8(devicePath);
    device.simulated = SimulatedCameraNumber(device.devicePath);
    DEVINST usb = 0;
    if (!devicePath.empty() && UsbDeviceOf(devicePath, usb)) {
        device.serial = SerialOf(usb);
        device.port = PortOf(usb);
    }
    return device;
}

}  // namespace

std::vector<SystemDevice> ListSystemDevices() {
    ICreateDevEnum *enumerator = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void **>(&enumerator));
    if (FAILED(hr)) throw Failure(ExitStatus::CameraFailure, "the system's device enumerator cannot be created");
    IEnumMoniker *monikers = nullptr;
    hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    ReleaseAll(enumerator);
    if (FAILED(hr)) throw Failure(ExitStatus::CameraFailure, "the system cannot list its video inputs");
    std::vector<SystemDevice> devices;
    if (hr != S_OK || monikers == nullptr) return devices;
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
            bool named = false;
            SystemDevice device = Describe(bag, named);
            // The library skips a device without a friendly name; so does this.
            if (named) devices.push_back(std::move(device));
            ReleaseAll(bag);
        }
        ReleaseAll(moniker);
    }
    ReleaseAll(monikers);
    return devices;
}

}  // namespace zmractl
