// Every service answers IUnknown's identifier with itself, as a host that keeps services as IUnknown
// asks for it, and its own identifier; an identifier of another service gets no interface.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

constexpr int32 kNoInterface = static_cast<int32>(0x80004002u);

template <class I>
void ExpectQueries(const char* factory, const std::vector<TGUID>& own, const TGUID& foreign) {
    SCOPED_TRACE(factory);
    I* service = nullptr;
    host::Module().Resolve<void(RURIRIVUDA_CALL*)(I**)>(factory)(&service);
    ASSERT_NE(service, nullptr);
    std::vector<TGUID> answered{IID_IUnknown};
    answered.insert(answered.end(), own.begin(), own.end());
    for (const TGUID& iid : answered) {
        void* out = nullptr;
        EXPECT_EQ(service->QueryInterface(iid, &out), 0);
        EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(service)));
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    void* out = &service;
    EXPECT_EQ(service->QueryInterface(foreign, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
    service->Release();
    // A Blowfish object lives until the process ends (its Release counts nothing): kept reachable.
    if constexpr (std::is_same_v<I, IBlowfish>) {
        static auto* kept = new std::vector<IBlowfish*>;
        kept->push_back(service);
    }
}

TEST(HostServices, EveryServiceAnswersIUnknownAndItsOwnIdentifiers) {
    ExpectQueries<ICrypto>("LoadAES", {IID_ICrypto}, IID_IHash);
    ExpectQueries<ICrypto>("LoadAESECB", {IID_ICrypto}, IID_IHash);
    ExpectQueries<IHash>("LoadMD5", {IID_IHash}, IID_ICrypto);
    ExpectQueries<IHash>("LoadSHA1", {IID_IHash}, IID_ICRC32);
    ExpectQueries<ICRC32>("LoadCRC32", {IID_ICRC32, IID_IHash}, IID_ICrypto);
    ExpectQueries<IBase64>("LoadBase64", {IID_IBase64}, IID_ICrypto);
    ExpectQueries<ICompress>("LoadCompress", {IID_ICompress}, IID_ICrypto);
    ExpectQueries<ISignature>("LoadDSA", {IID_ISignature}, IID_ICrypto);
    ExpectQueries<IBlowfish>("LoadBlowFish", {IID_IBlowfish}, IID_ICrypto);
}

} // namespace
