// A testbed of fake uvcvideo cameras, the shipped library loaded over it,
// and the debug output collected; plus the platform's own view of the
// category (the system device enumerator, monikers, property bags and
// filters), for what the library's exports do not show.
#pragma once

#include "library_host.h"
#include "platform/linux/device_registry.h"
#include "uvc_testbed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zmra::test {

// A reference the test holds, released when it goes.
template <class I>
using Held = std::shared_ptr<I>;
template <class I>
Held<I> Hold(I *object) {
    return Held<I>(object, [](I *held) {
        if (held != nullptr) held->Release();
    });
}

struct ListedCamera {
    std::u16string friendlyName;
    std::optional<std::u16string> devicePath;
    HRESULT openResult = E_FAIL;
    Held<IBaseFilter> filter;
};

class UvcTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZMRA_SIM");
        platform::ClearVideoInputDevices();
        platform::SetDebugOutputSink([this](const std::u16string &text) {
            std::string narrow;
            for (char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
            messages_.push_back(narrow);
        });
    }
    void TearDown() override { platform::SetDebugOutputSink(nullptr); }

    // The category as the system device enumerator lists it, each camera
    // bound to its filter when `open`.
    static std::vector<ListedCamera> ListCategory(bool open = true) {
        std::vector<ListedCamera> cameras;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ICreateDevEnum *system = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void **>(&system)),
                  S_OK);
        Held<ICreateDevEnum> heldSystem = Hold(system);
        IEnumMoniker *monikers = nullptr;
        if (system != nullptr && system->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
            Held<IEnumMoniker> heldMonikers = Hold(monikers);
            IMoniker *moniker = nullptr;
            while (monikers->Next(1, &moniker, nullptr) == S_OK) {
                Held<IMoniker> heldMoniker = Hold(moniker);
                cameras.push_back(Describe(*moniker, open));
            }
        }
        CoUninitialize();
        return cameras;
    }

    template <class I>
    static Held<I> Interface(const Held<IBaseFilter> &filter, const IID &iid) {
        I *object = nullptr;
        EXPECT_EQ(filter->QueryInterface(iid, reinterpret_cast<void **>(&object)), S_OK);
        return Hold(object);
    }

    UvcTestbed bed_;     // made before the library and gone after it
    LibraryHost host_;
    std::vector<std::string> messages_;

private:
    static std::optional<std::u16string> Text(IPropertyBag &bag, const char16_t *name) {
        VARIANT value;
        VariantInit(&value);
        std::optional<std::u16string> text;
        if (SUCCEEDED(bag.Read(name, &value, nullptr)) && value.vt == VT_BSTR)
            text = std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
        VariantClear(&value);
        return text;
    }

    static ListedCamera Describe(IMoniker &moniker, bool open) {
        ListedCamera camera;
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
            Held<IPropertyBag> heldBag = Hold(bag);
            camera.friendlyName = Text(*bag, u"FriendlyName").value_or(u"");
            camera.devicePath = Text(*bag, u"DevicePath");
        }
        if (open) {
            IBaseFilter *filter = nullptr;
            camera.openResult = moniker.BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter));
            camera.filter = Hold(filter);
        }
        return camera;
    }
};

}  // namespace zmra::test
