// Reference counting shared by the objects this layer hands out. Every live
// object is counted, so tests can tell that all references came back.
#pragma once

#include "com_runtime.h"

#include <atomic>

namespace zmra::platform {

std::atomic<long> &LiveObjectCounter();

// Implements IUnknown for an object that exposes one interface `I` (and
// IUnknown) under the id `iid`.
template <class I>
class ComObject : public I {
public:
    explicit ComObject(const IID &iid) : iid_(iid) { ++LiveObjectCounter(); }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == iid_ || riid == IID_IUnknown) {
            *object = static_cast<I *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() { --LiveObjectCounter(); }

private:
    const IID &iid_;
    ULONG refs_ = 1;
};

}  // namespace zmra::platform
