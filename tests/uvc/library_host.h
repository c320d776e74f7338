// The shipped library loaded the way a host loads it (dlopen), with its
// exports at hand and the display names as narrow text.
#pragma once

#include "zMRAEAWBCtrl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zmra::test {

// Loads the library at ZMRA_LIBRARY_PATH for the life of the object and calls its exports by name,
// as a host without link-time ties would. Function looks an export up again on each call, so no
// pointer from before an Unload is kept and a test may go on after Unload and Load. handle_ is the
// one piece of state, null while nothing is loaded. Names walks the list that Enumerate builds,
// and the tests call Select after Enumerate and before they touch a pin or the flash.
class LibraryHost {
public:
    LibraryHost() { Load(); }
    ~LibraryHost() {
        // A test may end after its own Unload; handle_ is then null and there is nothing left to
        // close.
        if (handle_ != nullptr) Unload();
    }
    // Two copies would hold one handle, and each destructor would close it.
    LibraryHost(const LibraryHost &) = delete;
    LibraryHost &operator=(const LibraryHost &) = delete;

    void Load() {
        handle_ = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure returns from Load only: the constructor still completes and leaves
        // handle_ null.
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void Unload() {
        EXPECT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
        // RTLD_NOLOAD loads nothing and gives a handle only if the library is still mapped. That
        // handle counts as a new reference, so it has to be closed as well.
        void *still = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "dlclose left the library mapped";
        if (still != nullptr) dlclose(still);
    }

    template <class F>
    F *Function(const char *name) const {
        // F is a plain function type such as int32_t(int32_t *), and nothing checks it against the
        // export's real signature.
        auto *function = reinterpret_cast<F *>(dlsym(handle_, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    // zMRAEAWB_EnumDevice: the count, or -1 when it failed.
    int32_t Enumerate() const {
        int32_t count = -1;
        const int32_t result = Function<int32_t(int32_t *)>("zMRAEAWB_EnumDevice")(&count);
        return result == ZMRA_OK ? count : -1;
    }

    std::vector<std::string> Names() const {
        auto getName = Function<int32_t(int32_t, zMRA_WCHAR *, int32_t)>("zMRAEAWB_GetDevicename");
        std::vector<std::string> names;
        // Needs no count: the first index the library refuses ends the list.
        for (int32_t i = 0;; ++i) {
            zMRA_WCHAR buffer[256] = {};
            if (getName(i, buffer, 256) != ZMRA_OK) break;
            std::string name;
            // Works unit by unit, so a character that takes two units becomes two question marks.
            for (const zMRA_WCHAR *unit = buffer; *unit != 0; ++unit)
                name += *unit < 0x80 ? static_cast<char>(*unit) : '?';
            names.push_back(name);
        }
        return names;
    }

    int32_t Select(int32_t index) const { return Function<int32_t(int32_t)>("zMRAEAWB_SelectDevice")(index); }

    int32_t GetPU(int32_t id, int32_t *value) const {
        return Function<int32_t(int32_t, int32_t *)>("zMRAEAWB_GetPUPropVal")(id, value);
    }
    int32_t SetPU(int32_t id, int32_t value) const {
        return Function<int32_t(int32_t, int32_t)>("zMRAEAWB_SetPUPropVal")(id, value);
    }
    int32_t GetCT(int32_t id, int32_t *value) const {
        return Function<int32_t(int32_t, int32_t *)>("zMRAEAWB_GetCTPropVal")(id, value);
    }
    int32_t SetCT(int32_t id, int32_t value) const {
        return Function<int32_t(int32_t, int32_t)>("zMRAEAWB_SetCTPropVal")(id, value);
    }
    int32_t GetGpio(int32_t pin, uint8_t *value) const {
        return Function<int32_t(int32_t, uint8_t *)>("zMRAEAWB_GetGPIOValue")(pin, value);
    }
    int32_t SetGpio(int32_t pin, int32_t value) const {
        return Function<int32_t(int32_t, int32_t)>("zMRAEAWB_SetGPIOValue")(pin, value);
    }
    int32_t ReadFlash(uint8_t *buffer, int32_t length) const {
        return Function<int32_t(uint8_t *, int32_t)>("zMRAEAWB_ReadFlash")(buffer, length);
    }
    int32_t WriteFlash(const uint8_t *buffer, int32_t length) const {
        return Function<int32_t(const uint8_t *, int32_t)>("zMRAEAWB_WriteFlash")(buffer, length);
    }
    int32_t EnableAE() const { return Function<int32_t()>("zMRAEAWB_EnableAE")(); }

private:
    void *handle_ = nullptr;
};

}  // namespace zmra::test
