// Every buffer an owned secret lets go of is zero when it goes back to the allocator: seen from the
// allocator's side, by array new and delete that watch the blocks they hand out while a test asks. The
// secrets are the owned secret type, the limbs of secret numbers and the module's settings; and no
// block that signing frees holds the limbs of x or of k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "asym/DsaSupport.h"
#include "frame/uSecurityEntry.h"
#include "numbers/LbBigIntConstTime.h"
#include "platform/Secret.h"

namespace {

// The blocks array new handed out while watching, and what their release found in them: whether
// they were zero, and whether they held part of one of the secrets named.
struct TWatch {
    static constexpr int kSlots = 256;
    void* block[kSlots] = {};
    std::size_t size[kSlots] = {};
    int freed = 0, freedDirty = 0, unwatched = 0;
    std::string_view secrets[2];
    int freedHolding[2] = {};
    // Blocks handed out and not given back.
    int Held() const {
        int held = 0;
        for (const void* b : block) held += b != nullptr;
        return held;
    }
};
thread_local TWatch* watch = nullptr;

// Whether held holds eight bytes in a row of secret: a wipe that stops short is seen too.
bool HoldsPartOf(std::string_view held, std::string_view secret) {
    constexpr std::size_t kRun = 8;
    for (std::size_t at = 0; at + kRun <= secret.size(); ++at)
        if (held.find(secret.substr(at, kRun)) != std::string_view::npos) return true;
    return false;
}

void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) return nullptr;
    if (TWatch* w = watch) {
        for (int i = 0; i < TWatch::kSlots; ++i)
            if (!w->block[i]) {
                w->block[i] = p;
                w->size[i] = size;
                return p;
            }
        ++w->unwatched;
    }
    return p;
}

void Free(void* p) noexcept {
    if (!p) return;
    if (TWatch* w = watch) {
        for (int i = 0; i < TWatch::kSlots; ++i)
            if (w->block[i] == p) {
                const auto* bytes = static_cast<const unsigned char*>(p);
                bool zero = true;
                for (std::size_t k = 0; k < w->size[i]; ++k) zero = zero && bytes[k] == 0;
                ++w->freed;
                if (!zero) ++w->freedDirty;
                const std::string_view held(static_cast<const char*>(p), w->size[i]);
                for (int s = 0; s < 2; ++s)
                    if (HoldsPartOf(held, w->secrets[s])) ++w->freedHolding[s];
                w->block[i] = nullptr;
                break;
            }
    }
    std::free(p);
}

} // namespace

void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete[](void* p) noexcept {
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Free(p);
}

namespace {

using ruririvuda::TSecretBytes;

TEST(SecretBytes, EveryReleasedBufferIsZeroWhenFreed) {
    const char key[] = "a secret key of thirty-two bytes";
    struct TCase {
        const char* what;
        void (*run)(const char* key);
        int frees; // buffers released, each of which must be zero
    } cases[] = {
        {"destroyed", [](const char* k) { TSecretBytes s(k, 32); }, 1},
        {"cleared, then destroyed",
         [](const char* k) {
             TSecretBytes s(k, 32);
             s.Clear();
         },
         1},
        {"shrunk, then destroyed",
         [](const char* k) {
             TSecretBytes s(k, 32);
             s.Resize(3);
         },
         1},
        {"grown past its room",
         [](const char* k) {
             TSecretBytes s(k, 32);
             s.Append(k, 32);
         },
         2},
        {"reserved",
         [](const char* k) {
             TSecretBytes s(k, 32);
             s.Reserve(100);
         },
         2},
        {"assigned over by a move",
         [](const char* k) {
             TSecretBytes s(k, 32), t(k, 16);
             s = std::move(t);
         },
         2},
        {"assigned new bytes",
         [](const char* k) {
             TSecretBytes s(k, 8);
             s.Assign(k, 32);
         },
         2},
        // Every limb, not as many bytes as there are limbs.
        {"limbs of a secret number",
         [](const char* k) {
             ruririvuda::lbct::TLimbs limbs(ruririvuda::lbct::LimbsFor(32),
                                            reinterpret_cast<const uint8_t*>(k), 32);
         },
         1},
        // The pass phrase and the token key are read when the module starts (here their defaults, one
        // buffer each); when it stops, both go, wiped, and nothing it took is left behind.
        {"the module's settings",
         [](const char*) {
             ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
             ::unsetenv("RURIRIVUDA_TOKEN_KEY_FILE");
             ruririvuda::StartModule();
             ruririvuda::StopModule();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TWatch w;
        watch = &w;
        c.run(key);
        watch = nullptr;
        EXPECT_EQ(w.freed, c.frees);
        EXPECT_EQ(w.freedDirty, 0);
        EXPECT_EQ(w.Held(), 0);
    }
}

// Signing works on x and k as limbs (the little-endian bytes of both, on either limb width): none of
// the blocks it frees still holds them, on the constant-time path and when k has no inverse and the
// record operations take over.
TEST(SecretBytes, SigningFreesNoBlockHoldingXOrK) {
    using namespace ruririvuda;
    using namespace ruririvuda::test;
    const auto& v = Fips();
    TBytes x = FromHex(v["x"]), k = FromHex(v["k"]), q = FromHex(v["q"]);
    std::reverse(x.begin(), x.end());
    std::reverse(k.begin(), k.end());
    std::reverse(q.begin(), q.end());
    const auto bytes = [](const TBytes& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    // The example; and a q that is not prime, for which k^(q-2) is no inverse of k, so the record
    // inverse runs on a copy of k.
    struct TCase {
        const char* what;
        bool primeQ;
    } cases[] = {{"the example", true}, {"a q that is not prime", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLbDSA dsa;
        LoadFipsKeys(dsa);
        if (!c.primeQ) {
            TBytes composite = q;
            composite[0] = static_cast<uint8>(composite[0] + 6); // q + 6: odd, and divisible by 3
            dsa.SigningKey.SetHexQ(BytesToHex(composite.data(), static_cast<int32>(composite.size())));
        }
        dsa.OnGetKKey = [&](TComponent*, TLbDSABlock& block) { block = Block(k); };
        TWatch w;
        w.secrets[0] = bytes(x);
        w.secrets[1] = bytes(k);
        watch = &w;
        try {
            dsa.SignDigest(TSHA1Digest{});
        } catch (const Exception&) {
        }
        watch = nullptr;
        EXPECT_GT(w.freed, 0);
        EXPECT_EQ(w.unwatched, 0);
        EXPECT_EQ(w.freedHolding[0], 0) << "a freed block holds x";
        EXPECT_EQ(w.freedHolding[1], 0) << "a freed block holds k";
    }
}

} // namespace
