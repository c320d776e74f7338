// Windows: IAMVideoProcAmp::GetRange and IAMCameraControl::GetRange on the
// camera's capture filter. The filter comes from the system device
// enumerator's moniker whose "DevicePath" is the camera's, bound once for
// every property asked for; whether the automatic mode holds a property
// now comes from the interface's Get. The system names no menu entries and
// no kinds: those are UVC's meanings of the properties (below).
#include "host/property_ranges.h"

// The standard headers come before the system's: strsafe.h, which the
// DirectShow headers pull in, poisons names that <string> uses.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <dshow.h>

namespace zmractl {
namespace {

// The system's capability and mode flags; IAMCameraControl's have the same
// values (CameraControl_Flags_Auto, CameraControl_Flags_Manual).
constexpr LONG kFlagAuto = VideoProcAmp_Flags_Auto;

// UVC's power line frequency control is a menu whose entries the system
// does not name; these are the names V4L2 gives them, so that both
// platforms list the same menu. Only the entries inside the range the
// camera reports are shown.
constexpr int32_t kPowerLineFrequency = 13;  // in the processing unit's set
const std::pair<int32_t, const char *> kPowerLineEntries[] = {
    {0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}, {3, "Auto"}};

// Camera-terminal properties that UVC defines as on/off switches.
constexpr int32_t kPrivacy = 8;
constexpr int32_t kAutoExposurePriority = 19;

template <class Interface>
void ReleaseAll(Interface *&object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// A reference released however the scope ends (a failed allocation in the
// middle of the properties included).
struct Releaser {
    void operator()(IUnknown *object) const { object->Release(); }
};
template <class Interface>
using Held = std::unique_ptr<Interface, Releaser>;

std::wstring Wide(const std::string &text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

bool HasDevicePath(IMoniker *moniker, const std::wstring &devicePath) {
    IPropertyBag *bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) ||
        bag == nullptr)
        return false;
    VARIANT value;
    VariantInit(&value);
    const bool same = SUCCEEDED(bag->Read(L"DevicePath", &value, nullptr)) && value.vt == VT_BSTR &&
                      value.bstrVal != nullptr &&
                      std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) == devicePath;
    VariantClear(&value);
    ReleaseAll(bag);
    return same;
}

// The capture filter of the device whose path this is, or null.
IBaseFilter *BindFilter(const std::wstring &devicePath) {
    ICreateDevEnum *enumerator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&enumerator))) ||
        enumerator == nullptr)
        return nullptr;
    IEnumMoniker *monikers = nullptr;
    const HRESULT listed = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    ReleaseAll(enumerator);
    if (listed != S_OK || monikers == nullptr) {
        ReleaseAll(monikers);
        return nullptr;
    }
    IBaseFilter *filter = nullptr;
    IMoniker *moniker = nullptr;
    while (filter == nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
        if (HasDevicePath(moniker, devicePath) &&
            FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
            filter = nullptr;
        ReleaseAll(moniker);
    }
    ReleaseAll(monikers);
    return filter;
}

// The interface only when the filter hands it out with S_OK; a pointer
// handed out with any other answer is released all the same.
template <class Interface>
Interface *Ask(IBaseFilter *filter, REFIID iid) {
    Interface *object = nullptr;
    const HRESULT answer = filter->QueryInterface(iid, reinterpret_cast<void **>(&object));
    if (answer != S_OK) ReleaseAll(object);
    return object;
}

void ApplyMeaning(StandardSet set, int32_t id, PropertyRange &range) {
    if (set == StandardSet::ProcessingUnit && id == kPowerLineFrequency) {
        range.kind = PropertyRange::Kind::Menu;
        for (const auto &[value, name] : kPowerLineEntries) {
            if (value >= range.minimum && value <= range.maximum) range.menu.emplace_back(value, name);
        }
    }
    if (set == StandardSet::CameraTerminal && (id == kPrivacy || id == kAutoExposurePriority) &&
        range.minimum == 0 && range.maximum == 1)
        range.kind = PropertyRange::Kind::Boolean;
}

// GetRange and Get of IAMVideoProcAmp and IAMCameraControl alike.
template <class Interface>
std::optional<PropertyRange> RangeOf(Interface *controls, StandardSet set, int32_t id) {
    if (controls == nullptr || id < 0) return std::nullopt;
    LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, capabilities = 0;
    if (FAILED(controls->GetRange(id, &minimum, &maximum, &step, &defaultValue, &capabilities)))
        return std::nullopt;
    // A range that holds no value would refuse every value: none is known.
    if (minimum > maximum) return std::nullopt;
    PropertyRange range;
    range.minimum = minimum;
    range.maximum = maximum;
    range.step = step > 0 ? step : 1;
    range.defaultValue = defaultValue;
    range.hasAuto = (capabilities & kFlagAuto) != 0;
    LONG value = 0, flags = 0;
    range.inactive = SUCCEEDED(controls->Get(id, &value, &flags)) && (flags & kFlagAuto) != 0;
    ApplyMeaning(set, id, range);
    return range;
}

}  // namespace

std::string RangeSource(const std::string &, const std::string &devicePath) { return devicePath; }

std::vector<std::optional<PropertyRange>> QueryPropertyRanges(const std::string &devicePath,
                                                              const std::vector<StandardProperty> &properties) {
    std::vector<std::optional<PropertyRange>> ranges(properties.size());
    if (devicePath.empty() || properties.empty()) return ranges;
    const Held<IBaseFilter> filter(BindFilter(Wide(devicePath)));
    if (!filter) return ranges;
    const Held<IAMVideoProcAmp> videoProcAmp(Ask<IAMVideoProcAmp>(filter.get(), IID_IAMVideoProcAmp));
    const Held<IAMCameraControl> cameraControl(Ask<IAMCameraControl>(filter.get(), IID_IAMCameraControl));
    for (size_t i = 0; i < properties.size(); ++i) {
        const StandardProperty &property = properties[i];
        ranges[i] = property.set == StandardSet::ProcessingUnit
                        ? RangeOf(videoProcAmp.get(), property.set, property.id)
                        : RangeOf(cameraControl.get(), property.set, property.id);
    }
    return ranges;
}

}  // namespace zmractl
