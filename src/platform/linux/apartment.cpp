// Per-thread COM initialisation. Only the count matters here: a thread with
// no apartment cannot create objects, as on Windows.
#include "apartment.h"

namespace {
thread_local int apartmentInitialisations = 0;
}

extern "C" HRESULT CoInitializeEx(void * /*reserved*/, DWORD /*coInit*/) {
    return apartmentInitialisations++ == 0 ? S_OK : S_FALSE;
}

extern "C" void CoUninitialize() {
    if (apartmentInitialisations > 0) --apartmentInitialisations;
}

namespace zmra::platform {
bool ThreadHasApartment() { return apartmentInitialisations > 0; }
}  // namespace zmra::platform
