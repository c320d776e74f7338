/*
 * Lets object creation refuse a thread whose COM initialisation count is zero.
 */
#pragma once

#include "com_runtime.h"

namespace zmra::platform {
bool ThreadHasApartment();
HRESULT CreateSystemDeviceEnumerator(REFIID riid, void **object);
}  // namespace zmra::platform
