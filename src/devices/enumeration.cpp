#include "devices/enumeration.h"

#include "devices/display_name.h"
#include "platform/com_ref.h"

#include <new>

namespace zmra::devices {

namespace {

// A value holder for one property bag read, cleared when it goes.
class PropertyValue {
public:
    PropertyValue() { VariantInit(&value_); }
    ~PropertyValue() { VariantClear(&value_); }
    PropertyValue(const PropertyValue &) = delete;
    PropertyValue &operator=(const PropertyValue &) = delete;

    // Reads property `name`; true when the bag holds it as text. A value of
    // another type counts as absent rather than being read as text.
    bool ReadText(IPropertyBag &bag, LPCOLESTR name) {
        return SUCCEEDED(bag.Read(name, &value_, nullptr)) && value_.vt == VT_BSTR;
    }

    // The text after a successful ReadText, valid while this holder lives;
    // a null BSTR is the empty text.
    WideView Text() const {
        if (value_.bstrVal == nullptr) return WideView();
        return WideView(value_.bstrVal, SysStringLen(value_.bstrVal));
    }

private:
    VARIANT value_;
};

// Binds the device to its capture filter; the entry stays null on failure.
void OpenDevice(IMoniker &moniker, IBaseFilter *&entry) {
    const HRESULT hr = moniker.BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(&entry));
    if (FAILED(hr)) entry = nullptr;
}

// One listed device. A device whose property bag or friendly name cannot be
// read takes no entry; once the table is full, devices are only walked past.
void TakeDevice(IMoniker &moniker, DeviceTable &table) {
    ComRef<IPropertyBag> bag;
    if (FAILED(moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid())) || !bag)
        return;
    PropertyValue friendlyName;
    if (!friendlyName.ReadText(*bag.Get(), ZMRA_TEXT("FriendlyName"))) return;
    if (table.count >= kMaxDevices) return;

    PropertyValue devicePath;
    std::optional<WideView> path;
    if (devicePath.ReadText(*bag.Get(), ZMRA_TEXT("DevicePath"))) path = devicePath.Text();

    const int32_t entry = table.count;
    FormDisplayNameIn(table.names[entry], friendlyName.Text(), path);
    table.count = entry + 1;
    // Whether it opens changes nothing else: the entry counts either way.
    OpenDevice(moniker, table.devices[entry]);
    if (table.devices[entry] != nullptr) {
        table.locks[entry].Open(table.devices[entry], path ? path->data() : nullptr,
                                path ? path->size() : 0);
    }
}

HRESULT WalkVideoInputCategory(DeviceTable &table) {
    ComRef<ICreateDevEnum> system;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, system.ReceiveVoid());
    if (FAILED(hr)) return hr;
    if (!system) return E_UNEXPECTED;

    ComRef<IEnumMoniker> monikers;
    hr = system->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0);
    if (FAILED(hr)) return hr;
    // S_FALSE: the category is empty and there is nothing to walk.
    if (hr != S_OK || !monikers) return S_OK;

    for (;;) {
        ComRef<IMoniker> moniker;
        if (monikers->Next(1, moniker.Receive(), nullptr) != S_OK || !moniker) break;
        TakeDevice(*moniker.Get(), table);
    }
    return S_OK;
}

}  // namespace

HRESULT EnumerateVideoInputDevices(DeviceTable &table) {
    // Emptied first, so that an enumeration that fails leaves nothing behind.
    EmptyDeviceTable(table);
    try {
        return WalkVideoInputCategory(table);
    } catch (const std::bad_alloc &) {
        EmptyDeviceTable(table);
        return E_OUTOFMEMORY;
    } catch (...) {
        EmptyDeviceTable(table);
        return E_UNEXPECTED;
    }
}

}  // namespace zmra::devices
