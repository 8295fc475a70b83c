// TInterfacePtr: holds one reference to an interface and releases it when it goes.
#pragma once

#include <utility>

#include "Interfaces.h"

namespace ruririvuda {

template <class I>
class TInterfacePtr {
public:
    TInterfacePtr() = default;
    // Takes over a reference the caller already holds.
    explicit TInterfacePtr(I* adopted) : p_(adopted) {}
    TInterfacePtr(const TInterfacePtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    TInterfacePtr(TInterfacePtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    TInterfacePtr& operator=(TInterfacePtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~TInterfacePtr() { Reset(); }

    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The variable itself, for a factory: the factory stores the new reference and releases the old.
    I** Out() { return &p_; }

    void Reset() {
        if (I* old = std::exchange(p_, nullptr)) old->Release();
    }

    // Another interface of the same object, or an empty holder when the object does not have it.
    template <class J>
    TInterfacePtr<J> Query(const TGUID& iid) const {
        void* out = nullptr;
        if (!p_ || p_->QueryInterface(iid, &out) != 0) return {};
        return TInterfacePtr<J>(static_cast<J*>(out));
    }

private:
    I* p_ = nullptr;
};

} // namespace ruririvuda
