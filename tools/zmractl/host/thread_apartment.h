// A COM apartment for the calling thread, for as long as this object lives
// (on Linux the platform layer's, which counts apartments per thread as COM
// does). The library makes one only for the thread that loads it; a host
// thread that calls the library needs its own.
#pragma once

#if defined(_WIN32)
#include <objbase.h>
#else
#include "platform/linux/com_runtime.h"
#endif

namespace zmractl {

class ThreadApartment {
public:
    ThreadApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ThreadApartment() {
        if (initialised_) CoUninitialize();
    }
    ThreadApartment(const ThreadApartment &) = delete;
    ThreadApartment &operator=(const ThreadApartment &) = delete;

private:
    bool initialised_;
};

}  // namespace zmractl
