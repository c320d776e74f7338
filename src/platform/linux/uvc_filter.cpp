#include "uvc_filter.h"

#include "com_object.h"
#include "system_errors.h"
#include "uvc_controls.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace zmra::platform {

const GUID kVendorExtensionUnit = {0xC2B1CCAD, 0xABF6, 0x48B8, {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};

namespace {

// What Windows' capture stack answers for a property set, or a property of
// it, that the filter does not have (ERROR_SET_NOT_FOUND, ERROR_NOT_FOUND),
// and for a buffer too small for the structure (ERROR_INSUFFICIENT_BUFFER).
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492);
constexpr HRESULT kPropertyNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kBufferTooSmall = static_cast<HRESULT>(0x8007007A);

// KSPROPERTY_VIDEOPROCAMP_S / KSPROPERTY_CAMERACONTROL_S: the KSPROPERTY
// header, then value, flags and capabilities.
constexpr size_t kValueOffset = 24;
constexpr size_t kFlagsOffset = 28;
constexpr DWORD kStandardStructureLength = 36;

constexpr size_t kLengthAnswerBytes = 2;  // UVC_GET_LEN: wLength, little-endian

class UvcFilter final : public IBaseFilter, public IKsControl, public IKsPropertySet {
public:
    UvcFilter(int fd, std::optional<uint8_t> unit) : fd_(fd), unit_(unit) { ++LiveObjectCounter(); }
    UvcFilter(const UvcFilter &) = delete;
    UvcFilter &operator=(const UvcFilter &) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
            *object = static_cast<IBaseFilter *>(this);
        else if (riid == IID_IKsControl)
            *object = static_cast<IKsControl *>(this);
        else if (riid == IID_IKsPropertySet)
            *object = static_cast<IKsPropertySet *>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IPersist, IMediaFilter, IBaseFilter: a stopped filter without pins;
    // only its property interfaces are used.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE *state) override {
        if (state == nullptr) return E_POINTER;
        *state = State_Stopped;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *) override { return E_NOTIMPL; }

    // IKsControl
    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                         ULONG dataLength, ULONG *bytesReturned) override {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        if (property == nullptr || propertyLength < sizeof(KSP_NODE)) return E_INVALIDARG;
        if (data == nullptr && dataLength > 0) return E_POINTER;
        if (property->Set != kVendorExtensionUnit) return kSetNotFound;
        const ULONG flags = property->Flags;
        const bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
        const bool set = (flags & KSPROPERTY_TYPE_SET) != 0;
        if ((flags & KSPROPERTY_TYPE_TOPOLOGY) == 0 || get == set) return E_INVALIDARG;
        if (!unit_ || property->Id > 0xFF) return kPropertyNotFound;
        const auto selector = static_cast<uint8_t>(property->Id);
        auto *bytes = static_cast<uint8_t *>(data);
        HRESULT hr;
        try {
            hr = set ? SetCurrent(selector, bytes, dataLength) : GetCurrent(selector, bytes, dataLength);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        if (SUCCEEDED(hr) && get && bytesReturned != nullptr) *bytesReturned = dataLength;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG *) override { return E_NOTIMPL; }

    // IKsPropertySet
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength) override {
        const StandardControl *control = nullptr;
        const HRESULT hr = Lookup(set, id, data, dataLength, control);
        if (FAILED(hr)) return hr;
        int32_t value;
        std::memcpy(&value, static_cast<uint8_t *>(data) + kValueOffset, sizeof value);
        v4l2_control request{control->cid, ToV4l2Value(control->conversion, value)};
        return Ioctl(VIDIOC_S_CTRL, &request);
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                                  DWORD *bytesReturned) override {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        const StandardControl *control = nullptr;
        HRESULT hr = Lookup(set, id, data, dataLength, control);
        if (FAILED(hr)) return hr;
        v4l2_control request{control->cid, 0};
        hr = Ioctl(VIDIOC_G_CTRL, &request);
        if (FAILED(hr)) return hr;
        const int32_t value = ToKsValue(control->conversion, request.value);
        const ULONG flags = AutoIsOn(*control) ? kFlagsAuto : kFlagsManual;
        auto *bytes = static_cast<uint8_t *>(data);
        std::memcpy(bytes + kValueOffset, &value, sizeof value);
        std::memcpy(bytes + kFlagsOffset, &flags, sizeof flags);
        if (bytesReturned != nullptr) *bytesReturned = kStandardStructureLength;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *typeSupport) override {
        if (typeSupport == nullptr) return E_POINTER;
        if (set != PROPSETID_VIDCAP_VIDEOPROCAMP && set != PROPSETID_VIDCAP_CAMERACONTROL) return kSetNotFound;
        if (FindStandardControl(set, id) == nullptr) return kPropertyNotFound;
        *typeSupport = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
        return S_OK;
    }

private:
    ~UvcFilter() {
        close(fd_);
        --LiveObjectCounter();
    }

    HRESULT Ioctl(unsigned long request, void *argument) const {
        return ioctl(fd_, request, argument) < 0 ? ResultFromErrno(errno) : S_OK;
    }

    HRESULT Query(uint8_t selector, uint8_t query, uint8_t *data, uint16_t size) const {
        uvc_xu_control_query request{};
        request.unit = *unit_;
        request.selector = selector;
        request.query = query;
        request.size = size;
        request.data = data;
        return Ioctl(UVCIOC_CTRL_QUERY, &request);
    }

    // The control's length: asked once per selector while the node is open.
    // Throws std::bad_alloc, as the two requests below do.
    HRESULT ControlLength(uint8_t selector, uint16_t &length) {
        const auto known = lengths_.find(selector);
        if (known != lengths_.end()) {
            length = known->second;
            return S_OK;
        }
        uint8_t answer[kLengthAnswerBytes] = {};
        const HRESULT hr = Query(selector, UVC_GET_LEN, answer, kLengthAnswerBytes);
        if (FAILED(hr)) return hr;
        length = static_cast<uint16_t>(answer[0] | (answer[1] << 8));
        // A control of no bytes cannot carry anything; the camera is wrong.
        if (length == 0) return E_FAIL;
        lengths_.emplace(selector, length);
        return S_OK;
    }

    HRESULT SetCurrent(uint8_t selector, const uint8_t *data, ULONG dataLength) {
        uint16_t length = 0;
        HRESULT hr = ControlLength(selector, length);
        if (FAILED(hr)) return hr;
        std::vector<uint8_t> payload(length, 0);
        std::copy_n(data, std::min<size_t>(length, dataLength), payload.begin());
        return Query(selector, UVC_SET_CUR, payload.data(), length);
    }

    HRESULT GetCurrent(uint8_t selector, uint8_t *data, ULONG dataLength) {
        uint16_t length = 0;
        HRESULT hr = ControlLength(selector, length);
        if (FAILED(hr)) return hr;
        std::vector<uint8_t> reply(length, 0);
        hr = Query(selector, UVC_GET_CUR, reply.data(), length);
        if (FAILED(hr)) return hr;
        const size_t taken = std::min<size_t>(length, dataLength);
        std::copy_n(reply.begin(), taken, data);
        std::fill(data + taken, data + dataLength, uint8_t{0});
        return S_OK;
    }

    static HRESULT Lookup(REFGUID set, DWORD id, LPVOID data, DWORD dataLength, const StandardControl *&control) {
        if (set != PROPSETID_VIDCAP_VIDEOPROCAMP && set != PROPSETID_VIDCAP_CAMERACONTROL) return kSetNotFound;
        control = FindStandardControl(set, id);
        if (control == nullptr) return kPropertyNotFound;
        if (data == nullptr) return E_POINTER;
        if (dataLength < kStandardStructureLength) return kBufferTooSmall;
        return S_OK;
    }

    // Whether the camera runs the property itself; a counterpart it lacks
    // or cannot report reads as manual.
    bool AutoIsOn(const StandardControl &control) const {
        if (control.autoCid == 0) return false;
        v4l2_control request{control.autoCid, 0};
        if (FAILED(Ioctl(VIDIOC_G_CTRL, &request))) return false;
        return platform::AutoIsOn(control.autoMeaning, request.value);
    }

public:
    int Descriptor() const { return fd_; }

private:
    const int fd_;
    const std::optional<uint8_t> unit_;
    std::map<uint8_t, uint16_t> lengths_;
    ULONG refs_ = 1;
};

}  // namespace

IBaseFilter *CreateUvcFilter(int fd, std::optional<uint8_t> unit) {
    auto *filter = new (std::nothrow) UvcFilter(fd, unit);
    if (filter == nullptr) close(fd);
    return filter;
}

int UvcFilterDescriptor(IBaseFilter *filter) {
    const auto *uvc = dynamic_cast<const UvcFilter *>(filter);
    return uvc != nullptr ? uvc->Descriptor() : -1;
}

}  // namespace zmra::platform
