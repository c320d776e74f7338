/*
 * Supplies one static class factory per slot, which passes instance requests on to CreateCamera.
 * ClassFactoryFor binds the slot number before it hands a factory out, so CreateInstance has a
 * valid slot to pass on.
 */
#include "com_server/class_factory.h"

#include "com_server/camera_slots.h"

namespace zmra::sim::server {

namespace {

// Static objects: reference counting does not decide their lifetime, and
// the server stays loaded while the process lives (tests link it).
class ClassFactory final : public IClassFactory {
public:
    void Bind(int slot) { slot_ = slot; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: nothing is counted, and no Release destroys the static object.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return CreateCamera(slot_, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    int slot_ = -1;
};

ClassFactory g_factories[kServerSlots];

}  // namespace

IClassFactory *ClassFactoryFor(int slot) {
    // A class id that SlotOf does not know arrives here as -1 and gives null, which
    // DllGetClassObject answers with CLASS_E_CLASSNOTAVAILABLE.
    if (slot < 0 || slot >= kServerSlots) return nullptr;
    g_factories[slot].Bind(slot);
    return &g_factories[slot];
}

}  // namespace zmra::sim::server
