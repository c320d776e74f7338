/*
 * Presents an open V4L2 device node as a stopped COM capture filter whose property calls become
 * ioctls. Extension-unit properties come in through KsProperty, which checks the request, learns
 * the control's length from the camera and sends a UVC query of just that length. Standard
 * properties come in through Set and Get, which find a table row, convert the value and issue V4L2
 * control calls. Both paths turn errno into an HRESULT and write causes it cannot express to the
 * debug output. The object owns the file descriptor and caches control lengths and control
 * presence for its lifetime.
 */
#include "uvc_filter.h"

#include "com_object.h"
#include "system_errors.h"
#include "utf8_text.h"
#include "uvc_controls.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace zmra::platform {

// The one property set that KsProperty accepts. The property id within it is the control's
// selector.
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
// The 24-byte header (GUID, id, flags) and three 4-byte words: 24 + 12 = 36.
constexpr DWORD kStandardStructureLength = 36;

constexpr size_t kLengthAnswerBytes = 2;  // UVC_GET_LEN: wLength, little-endian

// Names the requests this filter sends, for the debug output.
const char *QueryName(uint8_t query) {
    switch (query) {
    case UVC_SET_CUR:
        return "SET_CUR";
    case UVC_GET_CUR:
        return "GET_CUR";
    case UVC_GET_LEN:
        return "GET_LEN";
    default:
        return "request";
    }
}

// Why uvcvideo does not know control `selector` of `unit` (its ENOENT):
// the first of its rules that the camera's descriptors break, else the
// GET_INFO and GET_LEN it sends on the control's first use.
std::string UnknownControlCause(const ExtensionUnit &unit, uint8_t selector) {
    // The order matters: a unit outside the chain is unknown whatever its bitmap says, so this
    // cause is named before the bitmap is looked at.
    if (!unit.inChain) return "the unit is not in the node's video chain, so uvcvideo does not know it (ENOENT)";
    if (!HasControl(unit, selector))
        return "the unit's bmControls does not list the control, so uvcvideo does not know it (ENOENT)";
    return "the camera failed the GET_INFO or GET_LEN that uvcvideo sends on the control's first use (ENOENT)";
}

// The converted string is a temporary that lives until the call returns, so the pointer must not
// be kept past this statement.
void TellDebugOutput(const std::string &line) { OutputDebugStringW(Utf8ToUtf16(line + "\n").c_str()); }

// Reference-counted and destroyed by its last Release. Each of the three bases brings its own
// IUnknown, and the single AddRef and Release here serve them all.
class UvcFilter final : public IBaseFilter, public IKsControl, public IKsPropertySet {
public:
    // Takes over `fd`, which the destructor closes. The live-object count goes up here and down
    // there, so the two must stay paired.
    UvcFilter(int fd, std::string devnode, const std::optional<ExtensionUnit> &unit)
        : fd_(fd), devnode_(std::move(devnode)), unit_(unit) {
        ++LiveObjectCounter();
    }
    UvcFilter(const UvcFilter &) = delete;
    UvcFilter &operator=(const UvcFilter &) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        // Each cast picks the base whose method table the caller expects. IUnknown is answered
        // through IBaseFilter whichever interface was asked, because COM compares that pointer to
        // tell whether two interfaces belong to one object.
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
        // The count is copied first, since `refs_` is gone after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IPersist, IMediaFilter, IBaseFilter: a stopped filter without pins;
    // only its property interfaces are used.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *) override { return E_NOTIMPL; }
    // Succeeds because the filter is already in the stopped state that GetState reports.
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
        // Cleared before the checks so that a failed call reports no bytes.
        if (bytesReturned != nullptr) *bytesReturned = 0;
        // Demands the longer node form of the request, although only the set, id and flags are
        // read from it.
        if (property == nullptr || propertyLength < sizeof(KSP_NODE)) return E_INVALIDARG;
        if (data == nullptr && dataLength > 0) return E_POINTER;
        if (property->Set != kVendorExtensionUnit) return kSetNotFound;
        const ULONG flags = property->Flags;
        const bool get = (flags & KSPROPERTY_TYPE_GET) != 0;
        const bool set = (flags & KSPROPERTY_TYPE_SET) != 0;
        // The request must address a topology node and be either a get or a set; both at once or
        // neither is refused.
        if ((flags & KSPROPERTY_TYPE_TOPOLOGY) == 0 || get == set) return E_INVALIDARG;
        // Query dereferences `unit_` without a test of its own, so this check must come before any
        // request. A selector is one byte; without the range check id 0x101 would be cut to
        // selector 1.
        if (!unit_ || property->Id > 0xFF) return kPropertyNotFound;
        const auto selector = static_cast<uint8_t>(property->Id);
        auto *bytes = static_cast<uint8_t *>(data);
        HRESULT hr;
        // Buffers, map entries and messages may allocate, and an exception must not cross the COM
        // interface.
        try {
            hr = set ? SetCurrent(selector, bytes, dataLength) : GetCurrent(selector, bytes, dataLength);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        // A successful get fills the caller's whole buffer, with zeros after the control's bytes,
        // so the full length is reported.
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
        // Copied bytewise because the caller's buffer need not be aligned for an int32_t. Only the
        // value is read; the flags word has no influence on the call.
        std::memcpy(&value, static_cast<uint8_t *>(data) + kValueOffset, sizeof value);
        try {
            return SetStandard(*control, ToV4l2Value(control->conversion, value));
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                                  DWORD *bytesReturned) override {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        const StandardControl *control = nullptr;
        HRESULT hr = Lookup(set, id, data, dataLength, control);
        if (FAILED(hr)) return hr;
        v4l2_control request{control->cid, 0};
        // The value is read before the mode, so a control the camera lacks ends the call here with
        // the buffer untouched.
        hr = ControlIoctl(VIDIOC_G_CTRL, &request, control->cid, "get");
        if (FAILED(hr)) return hr;
        const int32_t value = ToKsValue(control->conversion, request.value);
        const ULONG flags = AutoIsOn(*control) ? kFlagsAuto : kFlagsManual;
        auto *bytes = static_cast<uint8_t *>(data);
        // Value and flags are the only parts written; the header and the capabilities word keep
        // what the caller put there.
        std::memcpy(bytes + kValueOffset, &value, sizeof value);
        std::memcpy(bytes + kFlagsOffset, &flags, sizeof flags);
        if (bytesReturned != nullptr) *bytesReturned = kStandardStructureLength;
        return S_OK;
    }
    // Answers from the table without asking the camera, so a property reported here can still fail
    // in Get or Set.
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *typeSupport) override {
        if (typeSupport == nullptr) return E_POINTER;
        if (set != PROPSETID_VIDCAP_VIDEOPROCAMP && set != PROPSETID_VIDCAP_CAMERACONTROL) return kSetNotFound;
        if (FindStandardControl(set, id) == nullptr) return kPropertyNotFound;
        *typeSupport = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
        return S_OK;
    }

private:
    // Private, so that the object can be neither deleted from outside nor placed on the stack;
    // Release is the way to end it.
    ~UvcFilter() {
        close(fd_);
        --LiveObjectCounter();
    }

    // The quiet form, for questions where a refusal is an ordinary answer. ControlIoctl is the one
    // that reports.
    HRESULT Ioctl(unsigned long request, void *argument) const {
        return IoctlRetryingInterrupts(fd_, request, argument) < 0 ? ResultFromErrno(errno) : S_OK;
    }

    // A V4L2 control ioctl. Every refusal other than a control the driver
    // lacks (ENOTTY, EINVAL) says why on the debug output, so that a host
    // can tell the two apart.
    HRESULT ControlIoctl(unsigned long request, void *argument, uint32_t cid, const char *verb) const {
        if (IoctlRetryingInterrupts(fd_, request, argument) >= 0) return S_OK;
        // Saved at once, because building the message below may change errno.
        const int error = errno;
        if (error != ENOTTY && error != EINVAL) {
            std::string cause = DescribeDriverError(error);
            if (cause.empty()) cause = std::strerror(error);
            char control[16];
            // Ten characters and the terminator, which fit the 16 bytes.
            std::snprintf(control, sizeof control, "0x%08x", cid);
            TellDebugOutput(devnode_ + ": V4L2 control " + control + ", " + verb + ": " + cause);
        }
        return ResultFromErrno(error);
    }

    // Whether the driver has control `cid`, asked once while the node is
    // open. Throws std::bad_alloc.
    bool HasV4l2Control(uint32_t cid) {
        const auto known = present_.find(cid);
        if (known != present_.end()) return known->second;
        v4l2_queryctrl query{};
        query.id = cid;
        // A control flagged as disabled counts as absent, and so does one whose query fails.
        // Either answer is kept for the life of the filter.
        const bool present = SUCCEEDED(Ioctl(VIDIOC_QUERYCTRL, &query)) && (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
        present_.emplace(cid, present);
        return present;
    }

    // Throws std::bad_alloc.
    HRESULT SetStandard(const StandardControl &control, int32_t value) {
        // Only rows that switch to manual get here, and only when the camera has the counterpart;
        // without it the plain set below is enough and a paired set would name an unknown control.
        if (control.onSet == OnSet::SwitchesToManual && HasV4l2Control(control.autoCid)) {
            // The counterpart first: the driver checks the value's lock
            // against the counterpart's value in the same set.
            v4l2_ext_control pair[2] = {};
            pair[0].id = control.autoCid;
            pair[0].value = control.manualValue;
            pair[1].id = control.cid;
            pair[1].value = value;
            v4l2_ext_controls set{};
            set.which = V4L2_CTRL_WHICH_CUR_VAL;
            set.count = 2;
            set.controls = pair;
            // Setting focus to 30 sends auto focus 0 and then focus 30 in one call. A failure is
            // reported under the value's control id, even if the counterpart caused it.
            return ControlIoctl(VIDIOC_S_EXT_CTRLS, &set, control.cid, "set");
        }
        v4l2_control request{control.cid, value};
        return ControlIoctl(VIDIOC_S_CTRL, &request, control.cid, "set");
    }

    // One extension-unit request; `given`, when asked, is what the ioctl
    // returned (an older kernel's count of a short reply).
    HRESULT Query(uint8_t selector, uint8_t query, uint8_t *data, uint16_t size, int *given = nullptr) const {
        uvc_xu_control_query request{};
        request.unit = unit_->id;
        request.selector = selector;
        request.query = query;
        request.size = size;
        request.data = data;
        const int result = IoctlRetryingInterrupts(fd_, UVCIOC_CTRL_QUERY, &request);
        if (result >= 0) {
            if (given != nullptr) *given = result;
            return S_OK;
        }
        const int error = errno;
        // ENOENT gets its cause from the descriptors, which can tell apart reasons that the errno
        // alone cannot. An empty cause means the HRESULT is enough, and nothing is printed.
        const std::string cause = error == ENOENT ? UnknownControlCause(*unit_, selector) : DescribeDriverError(error);
        if (!cause.empty())
            TellDebugOutput(devnode_ + ": extension unit " + std::to_string(unit_->id) + ", control " +
                            std::to_string(selector) + ", " + QueryName(query) + ": " + cause);
        return ResultFromErrno(error);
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
        // The bytes 3C 00 give 60, and 00 02 give 512.
        length = static_cast<uint16_t>(answer[0] | (answer[1] << 8));
        // A control of no bytes cannot carry anything; the camera is wrong.
        if (length == 0) return E_FAIL;
        // Only a usable length is cached. After a failure or a zero length the next request asks
        // the camera again.
        lengths_.emplace(selector, length);
        return S_OK;
    }

    // Sends exactly the control's length, since the driver refuses any other size. Shorter data is
    // padded with zeros and longer data is cut: for a 60-byte control, 8 bytes go out followed by
    // 52 zeros. With no data at all the payload is all zeros.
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
        int given = 0;
        hr = Query(selector, UVC_GET_CUR, reply.data(), length, &given);
        if (FAILED(hr)) return hr;
        // An older kernel answers a short reply with its count and leaves
        // the rest of the buffer as its own buffer held.
        if (given > 0 && given < length) std::fill(reply.begin() + given, reply.end(), uint8_t{0});
        const size_t taken = std::min<size_t>(length, dataLength);
        std::copy_n(reply.begin(), taken, data);
        // With a 64-byte buffer and a 60-byte control, the last 4 bytes become zero. A smaller
        // buffer gets the start of the reply and the call still succeeds.
        std::fill(data + taken, data + dataLength, uint8_t{0});
        return S_OK;
    }

    // The checks Set and Get share. The set and id are judged before the buffer, so a host asking
    // for a missing property learns that even when its buffer is null or too small. `control` may
    // be used only after success.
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
        // Qualified because this member hides the namespace's function of the same name.
        return platform::AutoIsOn(control.autoMeaning, request.value);
    }

    // Owned by the filter and open for as long as it lives, which is what lets the two caches
    // below hold.
    const int fd_;
    const std::string devnode_;
    // Empty when the camera has no such unit. KsProperty then answers not found, while the
    // standard properties work as usual.
    const std::optional<ExtensionUnit> unit_;
    // Control lengths in bytes by selector, filled by ControlLength and never holding 0.
    std::map<uint8_t, uint16_t> lengths_;
    std::map<uint32_t, bool> present_;  // V4L2 controls asked with VIDIOC_QUERYCTRL
    // Starts at 1: the creator holds the first reference without calling AddRef.
    ULONG refs_ = 1;
};

}  // namespace

// Takes over `fd` whether it succeeds or not. The caller must not close it afterwards, and
// releases the returned filter when done.
IBaseFilter *CreateUvcFilter(int fd, const std::string &devnode, const std::optional<ExtensionUnit> &unit) {
    try {
        return new UvcFilter(fd, devnode, unit);
    } catch (const std::bad_alloc &) {
        // When construction throws, the destructor does not run, so the descriptor is closed here.
        close(fd);
        return nullptr;
    }
}

}  // namespace zmra::platform
