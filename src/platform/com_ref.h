// Holds one COM reference for the length of a scope and releases it once.
#pragma once

#include "platform/platform.h"

namespace zmra {

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ~ComRef() { Reset(); }

    T *Get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // The out-parameter of a call that hands over a reference.
    T **Receive() {
        Reset();
        return &ptr_;
    }
    void **ReceiveVoid() { return reinterpret_cast<void **>(Receive()); }

    void Reset() {
        if (ptr_ != nullptr) {
            ptr_->Release();
            ptr_ = nullptr;
        }
    }

private:
    T *ptr_ = nullptr;
};

}  // namespace zmra
