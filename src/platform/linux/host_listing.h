// The video-input category as the host side sees it: for each device that
// the system device enumerator hands the library, in the same order, what
// the library's exports never tell (the device path in full, the USB serial
// number and port, the video node). The host checks this listing against
// the library's own names (zMRAEAWB_GetDevicename) before it trusts it.
//
// A plain C function, so that every host reaches it the same way: zmractl
// links this layer, and the Python package calls it through ctypes. It is
// exported by libzmra_platform for its own hosts, never by the library.
//
// The text, UTF-8, one line per device, each ended by '\n', six fields
// separated by '\t', an absent field empty:
//   friendly name, device path, serial number, USB port, video node, and
//   the reserved sixth field (empty).
// Tabs, line ends and other control characters inside a field are given as
// blanks. Only devices whose property bag and friendly name can be read are
// listed, as the enumeration names only those.
#pragma once

#include "com_runtime.h"

#include <cstddef>

// Writes the listing into `buffer` (at most `size` - 1 bytes and a zero
// byte; nothing when `size` is 0) and returns the length of the whole
// listing, without the zero byte: a result of `size` or more means the
// buffer was too small and the text was cut. A source that cannot be
// listed at all gives an empty listing.
extern "C" ZMRA_PLATFORM_API size_t zmra_platform_list_video_inputs(char *buffer, size_t size);

// Makes the simulated device source list `count` simulated cameras (0 to
// 10) at each enumeration from now on, as ZMRA_SIM=count would, without
// touching the process's environment, which other threads may read at the
// same time; -1 hands the choice back to ZMRA_SIM. Returns 0, or -1 for a
// count outside -1 to 10 (nothing changes). Registered devices still come
// first (device_registry.h).
extern "C" ZMRA_PLATFORM_API int zmra_platform_simulate_cameras(int count);
