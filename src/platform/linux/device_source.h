// Device sources: where this layer's system device enumerator finds the
// cameras of the video-input category. A source is a table of operations,
// so a new kind of camera is one new table, never a change above this line.
//
// The contract every source keeps
// -------------------------------
// listDevices(devices)
//   Appends one VideoInputDevice per camera, in the order the category lists
//   them, and returns S_OK. No cameras is success with nothing appended. A
//   failure HRESULT means the source could not be listed at all; the
//   enumeration then fails as a whole. Listing holds nothing open once it
//   returns; only what a source keeps for the whole process outlives it.
// Each VideoInputDevice
//   friendlyName  always present: the camera's name as the system shows it.
//   devicePath    present when the camera sits on a USB interface, in the
//                 form \\?\usb#vid_VVVV&pid_PPPP&mi_II#...#{category}\global,
//                 so that display names come out as on Windows.
//   open          binds the camera to its capture filter: S_OK and a filter
//                 holding one reference for the caller, or a failure HRESULT
//                 when the camera cannot be opened. The category entry stays
//                 either way (the library keeps its name and a null filter).
// Each capture filter handed out
//   - answers QueryInterface for IUnknown, IBaseFilter, IKsControl and
//     IKsPropertySet;
//   - IKsControl::KsProperty: a KSP_NODE request with the topology flag on
//     the vendor extension unit's property set, get or set, with the
//     payload and its length; every other request fails;
//   - IKsPropertySet::Get/Set: the video-processing-amplifier and
//     camera-control sets, with the value in bytes 24-27 of the
//     KSPROPERTY_*_S structure; Get also writes its flags word;
//   - answers every failure with a negative HRESULT, and never reports a
//     failed request as success (in particular never as 0x80070015, which
//     a standard-property Set counts as done);
//   - is counted by LiveObjectCounter() from creation to its last Release,
//     unless the source keeps it for the whole process (the simulated
//     cameras), and gives back everything it holds (descriptors included)
//     when its last reference goes.
// Threads
//   Sources are called on the enumerating thread, one call at a time; their
//   filters are used by one thread at a time, as the library is.
#pragma once

#include "device_registry.h"

#include <memory>
#include <vector>

namespace zmra::platform {

using DeviceList = std::vector<std::shared_ptr<const VideoInputDevice>>;

struct DeviceSource {
    const char *name;
    HRESULT (*listDevices)(DeviceList &devices);
};

// Devices a program registered in-process (device_registry.h): tests and
// zmractl --sim. When any is registered, they are the whole category.
extern const DeviceSource kRegisteredDevices;
// ZMRA_SIM=N simulated cameras (sim_source.cpp).
extern const DeviceSource kSimulatedCameras;
// V4L2 capture nodes of the uvcvideo driver (uvc_source.cpp): the default.
extern const DeviceSource kUvcVideoCameras;

// True when ZMRA_SIM is set to a non-empty value (read at each call).
bool SimulatedCamerasRequested();

// The source of this enumeration: registered devices when there are any,
// else the simulated cameras when ZMRA_SIM is set, else uvcvideo.
const DeviceSource &ChooseDeviceSource();

}  // namespace zmra::platform
