// The service-object model: a reference count changed atomically and query-by-GUID. Every service
// derives from it; the factories that hand services to hosts are frame's (uDLLEntryBase.h).
#pragma once

#include <atomic>

#include <RURirivuda/Interfaces.h>

namespace ruririvuda {

// The identifiers an interface answers to: its own, those of the interfaces it extends, IUnknown's.
template <class I>
struct TInterfaceIds;
template <>
struct TInterfaceIds<IHash> {
    static bool Has(const TGUID& iid) { return iid == IID_IHash || iid == IID_IUnknown; }
};
template <>
struct TInterfaceIds<ICRC32> {
    static bool Has(const TGUID& iid) { return iid == IID_ICRC32 || TInterfaceIds<IHash>::Has(iid); }
};
template <>
struct TInterfaceIds<ICrypto> {
    static bool Has(const TGUID& iid) { return iid == IID_ICrypto || iid == IID_IUnknown; }
};
template <>
struct TInterfaceIds<IBase64> {
    static bool Has(const TGUID& iid) { return iid == IID_IBase64 || iid == IID_IUnknown; }
};
template <>
struct TInterfaceIds<ICompress> {
    static bool Has(const TGUID& iid) { return iid == IID_ICompress || iid == IID_IUnknown; }
};
template <>
struct TInterfaceIds<ISignature> {
    static bool Has(const TGUID& iid) { return iid == IID_ISignature || iid == IID_IUnknown; }
};
template <>
struct TInterfaceIds<IBlowfish> {
    static bool Has(const TGUID& iid) { return iid == IID_IBlowfish || iid == IID_IUnknown; }
};

// Base of every counted service object. A new object has a count of 0; its last release destroys it.
// Every identifier the object answers to yields the same reference, since each service implements one
// chain of interfaces.
template <class I>
class TScInterfacedObject : public I {
public:
    TScInterfacedObject() = default;
    TScInterfacedObject(const TScInterfacedObject&) = delete;
    TScInterfacedObject& operator=(const TScInterfacedObject&) = delete;

    int32 RURIRIVUDA_CALL QueryInterface(const TGUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE_RESULT;
        if (!TInterfaceIds<I>::Has(iid)) {
            *out = nullptr;
            return E_NOINTERFACE_RESULT;
        }
        I* self = this;
        self->AddRef();
        *out = self;
        return S_OK_RESULT;
    }
    int32 RURIRIVUDA_CALL AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32 RURIRIVUDA_CALL Release() override {
        const int32 count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) delete this;
        return count;
    }

protected:
    virtual ~TScInterfacedObject() = default;

private:
    std::atomic<int32> refCount_{0};
};

} // namespace ruririvuda
