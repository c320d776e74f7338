// The simulated camera as an in-process COM server: a family of class ids,
// one per slot, each of which creates simulated cameras. A test registers a
// slot's class id as a capture filter of the video-input category; the
// system's device enumerator then opens it through COM activation.
//
// The server keeps one reference to every camera it creates, so that a
// test can examine a camera's traffic log and reference count after the
// library has let go of it. The test hooks below are exported by name from
// the server DLL; a test links the server's import library and so shares
// the cameras (and their logs and fault injection) in its own process.
#pragma once

#include "sim_camera.h"

namespace zmra::sim {

constexpr int kServerSlots = 16;
// The most cameras the system is given to list: as many as the library
// keeps.
constexpr int kMaxRegisteredCameras = 10;

// {7A4D53ss-5349-4D43-A053-494D43414D53}, ss being the slot: registry keys
// named after these ids sort in slot order.
inline CLSID ServerClassId(int slot) {
    return {0x7A4D5300u | static_cast<uint32_t>(slot & 0xFF), 0x5349u, 0x4D43u,
            {0xA0u, 0x53u, 0x49u, 0x4Du, 0x43u, 0x41u, 0x4Du, 0x53u}};
}

}  // namespace zmra::sim

extern "C" {
// The camera a slot created last, or null; it stays valid until
// ZmraSimServer_Reset. No reference is added for the caller.
zmra::sim::SimCamera *ZmraSimServer_Camera(int slot);
// How many instances the slot's class was asked for, failed ones included.
int ZmraSimServer_Opens(int slot);
// What the slot's class answers when asked for an instance; a failure makes
// the device fail to open. S_OK (the default) creates a camera.
void ZmraSimServer_SetOpenResult(int slot, HRESULT result);
// Drops the server's reference to every camera it created, forgets them
// and the counts, and makes every slot create cameras again.
void ZmraSimServer_Reset();
// Whether the cameras the server creates from now on keep a traffic log
// (nonzero, the default). A host that never reads the log switches it off.
void ZmraSimServer_SetLogging(int on);
// Called with every camera the server creates from now on, before it is
// handed out (null: none), until ZmraSimServer_Reset. Hosts open a camera
// anew for each listing or query, so this is how a test changes (or faults)
// every camera that a host will meet, and learns of each one.
typedef void (*ZmraSimServer_CameraSetup)(zmra::sim::SimCamera *camera);
void ZmraSimServer_SetCameraSetup(ZmraSimServer_CameraSetup setup);

// The registration of hosts that list simulated cameras for a while
// (zmractl --sim, the Python package): `count` cameras (1 to
// kMaxRegisteredCameras) served by this DLL, for the current user, in
// place of any listed before; E_INVALIDARG for another count.
HRESULT ZmraSimServer_Register(int count);
HRESULT ZmraSimServer_Unregister();
// Camera `slot` (0-based) of a registration of `count` listed (nonzero) or
// taken out of the listing (0), the others left as they are: hot-plug.
HRESULT ZmraSimServer_SetListed(int slot, int count, int listed);
// How many simulated cameras are listed now, so that a host can put back a
// registration that was there before its own.
int ZmraSimServer_RegisteredCameras();
}
