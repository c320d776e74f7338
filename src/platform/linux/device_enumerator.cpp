// The system device enumerator of this layer. It lists the devices of the
// chosen device source (device_source.h): each becomes a moniker whose
// property bag holds "FriendlyName" and "DevicePath" and which binds to the
// device's capture filter through its factory. The registry of devices that
// programs register in-process lives here too.
#include "apartment.h"
#include "com_object.h"
#include "device_source.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zmra::platform {

// A local static is built on first use, so objects created during static initialisation already
// find a working counter.
std::atomic<long> &LiveObjectCounter() {
    static std::atomic<long> counter{0};
    return counter;
}

namespace {

// The id stays valid while erasures shift the positions in the list. The device is shared, so
// enumerators that already listed it keep it after it is unregistered.
struct Registration {
    int id;
    std::shared_ptr<const VideoInputDevice> device;
};

// The lock guards every other field. It is not recursive, so a function holding it must not call
// another one here that takes it.
struct Registry {
    std::mutex lock;
    std::vector<Registration> devices;
    int nextId = 1;
    EnumerationFaults faults;
};

Registry &TheRegistry() {
    static Registry registry;
    return registry;
}

// Exact, case-sensitive comparison. The loop stops at the first difference or at the end of a, and
// the last test is true only if both texts ended: "Friendly" against "FriendlyName" ends up
// comparing NUL with N.
bool SameText(LPCOLESTR a, const char16_t *b) {
    if (a == nullptr) return false;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// One device of an enumeration: its moniker and, behind BindToStorage, its
// property bag (the same object). Monikers are made with their enumerator,
// in one block, and keep it alive while any of them is referenced, so that
// handing one out costs no allocation.
class DeviceMoniker final : public IMoniker, public IPropertyBag {
public:
    DeviceMoniker() = default;
    DeviceMoniker(const DeviceMoniker &) = delete;
    DeviceMoniker &operator=(const DeviceMoniker &) = delete;

    // Must run before the first AddRef, which uses the owner. The owner is stored without a
    // reference, since a permanent one would form a cycle and the enumerator would never be freed.
    void Bind(IUnknown *owner, std::shared_ptr<const VideoInputDevice> device) {
        owner_ = owner;
        device_ = std::move(device);
    }

    // IUnknown, shared by both interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown is answered through the IMoniker base whichever interface was asked, because
        // COM identifies an object by that one pointer.
        if (riid == IID_IUnknown || riid == IID_IMoniker) {
            *object = static_cast<IMoniker *>(this);
        } else if (riid == IID_IPropertyBag) {
            *object = static_cast<IPropertyBag *>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        // The count starts at 0, and only the step from 0 to 1 takes a reference on the
        // enumerator. With two monikers out and the caller's own reference, the enumerator's count
        // is 3, however often each moniker is referenced.
        if (refs_++ == 0) {
            ++LiveObjectCounter();
            owner_->AddRef();
        }
        return refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local, because the return below must not read a member once the owner has been
        // released.
        const ULONG left = --refs_;
        if (left == 0) {
            --LiveObjectCounter();
            owner_->Release();  // may free this moniker with its enumerator
        }
        return left;
    }

    // IMoniker
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx *, IMoniker *, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Calling an empty std::function would throw out of a COM method.
        if (!device_->open) return E_FAIL;
        IBaseFilter *filter = nullptr;
        HRESULT hr = device_->open(&filter);
        if (FAILED(hr)) return hr;
        if (filter == nullptr) return E_FAIL;
        hr = filter->QueryInterface(riid, object);
        // Drops the factory's reference. On success the caller holds the one QueryInterface took;
        // on failure nothing from this call keeps the filter open.
        filter->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx *, IMoniker *, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The device's configured failure is reported before the requested interface is even
        // looked at.
        if (FAILED(device_->propertyBagResult)) return device_->propertyBagResult;
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        return QueryInterface(IID_IPropertyBag, object);
    }

    // IPropertyBag
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        if (name == nullptr || value == nullptr) return E_POINTER;
        // Null means an unknown name, and an empty optional means a text this device lacks. Both
        // answer E_INVALIDARG.
        const std::optional<std::u16string> *text = nullptr;
        if (SameText(name, u"FriendlyName")) text = &device_->friendlyName;
        else if (SameText(name, u"DevicePath")) text = &device_->devicePath;
        if (text == nullptr || !text->has_value()) return E_INVALIDARG;
        BSTR copy = SysAllocStringLen((*text)->data(), static_cast<uint32_t>((*text)->size()));
        if (copy == nullptr) return E_OUTOFMEMORY;
        // Written only once the copy exists, so a failure leaves the value untouched. The old
        // content is overwritten without being freed, so pass in an empty VARIANT.
        value->vt = VT_BSTR;
        value->bstrVal = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT *) override { return E_NOTIMPL; }

private:
    IUnknown *owner_ = nullptr;
    std::shared_ptr<const VideoInputDevice> device_;
    ULONG refs_ = 0;
};

// Owns one block of monikers and a cursor into it. The block goes when the enumerator's count
// reaches 0, which cannot happen while a moniker is still referenced.
class MonikerEnumerator final : public ComObject<IEnumMoniker> {
public:
    // Throws std::bad_alloc.
    explicit MonikerEnumerator(DeviceList devices)
        : ComObject(IID_IEnumMoniker), count_(devices.size()), monikers_(new DeviceMoniker[devices.size()]) {
        // The devices are moved out only here, after the initialisers have read the list's size.
        for (size_t i = 0; i < count_; ++i) monikers_[i].Bind(this, std::move(devices[i]));
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker **monikers, ULONG *fetched) override {
        if (monikers == nullptr) return E_POINTER;
        ULONG given = 0;
        // With three devices and the cursor at 2, asking for two gives one moniker, sets fetched
        // to 1 and answers S_FALSE.
        while (given < count && next_ < count_) {
            DeviceMoniker &moniker = monikers_[next_++];
            moniker.AddRef();
            monikers[given++] = &moniker;
        }
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        next_ = std::min(count_, next_ + count);
        return next_ < count_ ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        // Later calls hand out the same moniker objects again, with their counts raised, and not
        // fresh copies.
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker **) override { return E_NOTIMPL; }

private:
    const size_t count_;
    std::unique_ptr<DeviceMoniker[]> monikers_;
    size_t next_ = 0;
};

class SystemDeviceEnumerator final : public ComObject<ICreateDevEnum> {
public:
    SystemDeviceEnumerator() : ComObject(IID_ICreateDevEnum) {}

    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker **enumerator,
                                                    DWORD) override {
        if (enumerator == nullptr) return E_POINTER;
        *enumerator = nullptr;
        try {
            {
                // The lock is confined to this block because choosing and listing the source below
                // take the same mutex, and would deadlock if it were still held.
                Registry &registry = TheRegistry();
                std::lock_guard<std::mutex> guard(registry.lock);
                if (FAILED(registry.faults.createClassEnumerator)) return registry.faults.createClassEnumerator;
            }
            // Only the video-input category has members here.
            DeviceList devices;
            if (category == CLSID_VideoInputDeviceCategory) {
                const HRESULT hr = ChooseDeviceSource().listDevices(devices);
                if (FAILED(hr)) return hr;
            }
            // Any other category also ends here, with its list still empty and the caller's
            // pointer null.
            if (devices.empty()) return S_FALSE;
            *enumerator = new MonikerEnumerator(std::move(devices));
            return S_OK;
        } catch (const std::bad_alloc &) {
            // A COM method answers; it never throws.
            return E_OUTOFMEMORY;
        }
    }
};

HRESULT ListRegisteredDevices(DeviceList &devices) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Copies shared pointers, so the list is a snapshot that later registrations and removals do
    // not change.
    for (const Registration &entry : registry.devices) devices.push_back(entry.device);
    return S_OK;
}

bool AnyDeviceRegistered() {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return !registry.devices.empty();
}

}  // namespace

const DeviceSource kRegisteredDevices = {"registered", ListRegisteredDevices};

// Asked anew for each enumeration. Registered devices win over requested simulated cameras, and
// real UVC cameras are used only when there are neither.
const DeviceSource &ChooseDeviceSource() {
    if (AnyDeviceRegistered()) return kRegisteredDevices;
    if (SimulatedCamerasRequested()) return kSimulatedCameras;
    return kUvcVideoCameras;
}

int RegisterVideoInputDevice(VideoInputDevice device) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Ids start at 1 and are not reused, even after the list is cleared, so a stale id cannot
    // remove a newer device.
    const int id = registry.nextId++;
    registry.devices.push_back({id, std::make_shared<const VideoInputDevice>(std::move(device))});
    return id;
}

// An id that is not registered is ignored. The loop returns right after erasing, because the
// iterator is then no longer valid.
void UnregisterVideoInputDevice(int id) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.devices.begin(); it != registry.devices.end(); ++it)
        if (it->id == id) {
            registry.devices.erase(it);
            return;
        }
}

void ClearVideoInputDevices() {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.devices.clear();
}

// Replaces both faults at once, and they last until the next call. A default-constructed value
// turns them off.
void SetEnumerationFaults(EnumerationFaults faults) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.faults = faults;
}

long LiveEnumerationObjects() { return LiveObjectCounter().load(); }

HRESULT CreateSystemDeviceEnumerator(REFIID riid, void **object) {
    {
        Registry &registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (FAILED(registry.faults.createDeviceEnumerator)) return registry.faults.createDeviceEnumerator;
    }
    auto *enumerator = new (std::nothrow) SystemDeviceEnumerator();
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    // The new object starts with a count of 1 and QueryInterface makes it 2, so the Release leaves
    // the caller's one. If the interface is refused, the Release destroys the object.
    const HRESULT hr = enumerator->QueryInterface(riid, object);
    enumerator->Release();
    return hr;
}

}  // namespace zmra::platform

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID riid,
                                    void **object) {
    // The result is nulled before any other check, so each later failure leaves the caller a null
    // pointer.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!zmra::platform::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Other context bits may be set as well, as long as the in-process one is among them.
    if ((context & CLSCTX_INPROC_SERVER) == 0 || clsid != CLSID_SystemDeviceEnum) return REGDB_E_CLASSNOTREG;
    return zmra::platform::CreateSystemDeviceEnumerator(riid, object);
}
