// The system headers that declare what the library uses on Windows: COM,
// DirectShow device enumeration and the kernel-streaming interfaces and
// property sets. The interface, class and property-set ids are defined by
// the toolchain's static GUID libraries (uuid, strmiids, ksguid), which the
// build links with the COM import libraries.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>
#include <ksmedia.h>
