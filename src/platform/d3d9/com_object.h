// Reference counting shared by every object the device hands out.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <atomic>

namespace d3d9 {

// Implements AddRef/Release of a COM-shaped interface; the last Release deletes.
template <class Interface>
class ComObject : public Interface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~ComObject() override = default;

private:
    std::atomic<ULONG> refs_{1};
};

// Holds one reference, released on reassignment and destruction.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(nullptr); }
    // Takes a new reference to `object`.
    void Reset(T* object) {
        if (object) object->AddRef();
        if (object_) object_->Release();
        object_ = object;
    }
    T* Get() const { return object_; }

private:
    T* object_ = nullptr;
};

}  // namespace d3d9
