// Devices a program registers in-process with this layer's system device
// enumerator: tests and the command-line host (zmractl --sim) register
// simulated cameras here. While any is registered they are the whole
// video-input category; otherwise a device source lists it
// (device_source.h). The library only ever sees them through
// CoCreateInstance and the enumerator, monikers and property bags that it
// hands out.
#pragma once

#include "com_runtime.h"

#include <functional>
#include <optional>
#include <string>

namespace zmra::platform {

// Opens a device: what binding its moniker to IBaseFilter does. A failure
// result is handed back from BindToObject unchanged.
using FilterFactory = std::function<HRESULT(IBaseFilter **filter)>;

struct VideoInputDevice {
    // Absent: reading "FriendlyName" from the property bag fails.
    std::optional<std::u16string> friendlyName;
    // Absent: reading "DevicePath" from the property bag fails.
    std::optional<std::u16string> devicePath;
    // Empty: the device cannot be opened (BindToObject answers E_FAIL).
    FilterFactory open;
    // A failure here makes BindToStorage fail with it.
    HRESULT propertyBagResult = S_OK;

    // What the host side learns of the device besides its property bag
    // (host_listing.h); the library never sees these.
    std::optional<std::string> serialNumber;  // the USB device's serial number
    std::optional<std::string> usbPort;       // bus and port chain: "1-2.3"
    std::optional<std::string> videoNode;     // "/dev/video0"
};

// Registers a device at the end of the category; returns its id.
ZMRA_PLATFORM_API int RegisterVideoInputDevice(VideoInputDevice device);
ZMRA_PLATFORM_API void UnregisterVideoInputDevice(int id);
ZMRA_PLATFORM_API void ClearVideoInputDevices();

// Failures of the enumeration itself, for tests. S_OK means no fault.
struct EnumerationFaults {
    HRESULT createDeviceEnumerator = S_OK;  // CoCreateInstance of the system enumerator
    HRESULT createClassEnumerator = S_OK;   // ICreateDevEnum::CreateClassEnumerator
};
ZMRA_PLATFORM_API void SetEnumerationFaults(EnumerationFaults faults);

// The number of enumerators, monikers, property bags and uvcvideo filters
// of this layer that are still alive: 0 once every reference handed out
// has been released.
ZMRA_PLATFORM_API long LiveEnumerationObjects();

// Where OutputDebugStringW sends its text. Without a sink the text is
// dropped, as it is on Windows with no debugger attached.
using DebugOutputSink = std::function<void(const std::u16string &text)>;
ZMRA_PLATFORM_API void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace zmra::platform
