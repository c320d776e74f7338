// The camera's IAMVideoProcAmp and IAMCameraControl (Windows only, where
// the system's headers declare them). The two interfaces share their
// methods' names and signatures, so each is an object of its own; both
// count their references on the camera and answer QueryInterface as the
// camera does, so that a host reaches one from the other and from the
// filter alike.
#pragma once

#include "sim_camera.h"

namespace zmra::sim {

template <class Interface>
class ControlFace final : public Interface {
public:
    ControlFace(SimCamera &camera, const GUID &set) : camera_(camera), set_(set) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        return camera_.QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return camera_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return camera_.Release(); }

    HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *minimum, LONG *maximum, LONG *step,
                                       LONG *defaultValue, LONG *capabilities) override {
        return camera_.ControlRange(set_, property, minimum, maximum, step, defaultValue, capabilities);
    }
    HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override {
        return camera_.ControlSet(set_, property, value, flags);
    }
    HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) override {
        return camera_.ControlGet(set_, property, value, flags);
    }

private:
    SimCamera &camera_;
    GUID set_;
};

}  // namespace zmra::sim
