// Internal to the number unit: the one limb every word loop works in, chosen when the unit is compiled,
// and the wiped array every temporary of the number code lives in.
// 64-bit limbs with 128-bit products where the compiler has a 128-bit integer; 32-bit limbs with 64-bit
// products elsewhere (32-bit targets), where a 128-bit product would take four multiplies and carry
// fix-ups for each one the loops ask for. RURIRIVUDA_LIMB_BITS (32 or 64) forces the choice, so the
// 32-bit form is built and tested on 64-bit machines too.
#pragma once

#include <cstddef>
#include <type_traits>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"
#include "platform/Secret.h"

#if !defined(RURIRIVUDA_LIMB_BITS) || RURIRIVUDA_LIMB_BITS == 0
#undef RURIRIVUDA_LIMB_BITS
#if defined(__SIZEOF_INT128__)
#define RURIRIVUDA_LIMB_BITS 64
#else
#define RURIRIVUDA_LIMB_BITS 32
#endif
#elif RURIRIVUDA_LIMB_BITS == 64 && !defined(__SIZEOF_INT128__)
#error "64-bit limbs need a compiler with unsigned __int128 for their products"
#elif RURIRIVUDA_LIMB_BITS != 32 && RURIRIVUDA_LIMB_BITS != 64
#error "RURIRIVUDA_LIMB_BITS must be 32 or 64"
#endif

// The MULX/ADX and IFMA kernels and the inline-asm carry chains are x86-64 code on 64-bit limbs: built
// where this is 1, run where the words unit's chooser (MontgomeryPath) says so.
#if RURIRIVUDA_X86 && defined(__x86_64__) && RURIRIVUDA_LIMB_BITS == 64
#define RURIRIVUDA_MULX_LOOPS 1
#else
#define RURIRIVUDA_MULX_LOOPS 0
#endif

namespace ruririvuda::lbwords {

#if RURIRIVUDA_LIMB_BITS == 64
using TLimb = uint64;
__extension__ typedef unsigned __int128 TWideLimb; // a limb product and the sums of a column
#else
using TLimb = uint32;
using TWideLimb = uint64;
#endif

inline constexpr int kLimbBits = RURIRIVUDA_LIMB_BITS;
inline constexpr std::size_t kLimbBytes = sizeof(TLimb);
static_assert(8 * sizeof(TLimb) == kLimbBits && sizeof(TWideLimb) == 2 * sizeof(TLimb));

// Limbs that hold this many bytes, or bits.
inline constexpr std::size_t LimbsForBytes(std::size_t bytes) {
    return (bytes + kLimbBytes - 1) / kLimbBytes;
}
inline constexpr std::size_t LimbsForBits(std::size_t bits) {
    return (bits + kLimbBits - 1) / kLimbBits;
}

// n limbs := count little-endian bytes (count <= n * kLimbBytes), the rest zero.
inline void LoadLimbs(const uint8* bytes, std::size_t count, TLimb* limbs, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) limbs[j] = 0;
    for (std::size_t i = 0; i < count; ++i)
        limbs[i / kLimbBytes] |= TLimb(bytes[i]) << (8 * (i % kLimbBytes));
}

// count little-endian bytes of n limbs; bytes beyond the limbs are zero.
inline void StoreLimbs(const TLimb* limbs, std::size_t n, uint8* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = i / kLimbBytes;
        bytes[i] = j < n ? static_cast<uint8>(limbs[j] >> (8 * (i % kLimbBytes))) : uint8(0);
    }
}

// n elements (limbs or bytes), zero at the start and wiped before they are freed. A count of 0 still
// holds one element, so Data() always points at one.
template <class W>
class TWipedArray {
public:
    explicit TWipedArray(std::size_t n) : n_(n == 0 ? 1 : n), p_(new W[n_]()) {}
    // n limbs holding count little-endian bytes (count <= n * kLimbBytes).
    TWipedArray(std::size_t n, const uint8* bytes, std::size_t count) requires std::is_same_v<W, TLimb>
        : TWipedArray(n) {
        LoadLimbs(bytes, count, p_, n_);
    }
    ~TWipedArray() {
        SecureZero(p_, sizeof(W) * n_);
        delete[] p_;
    }
    TWipedArray(const TWipedArray&) = delete;
    TWipedArray& operator=(const TWipedArray&) = delete;

    W* Data() { return p_; }
    const W* Data() const { return p_; }
    W& operator[](std::size_t i) { return p_[i]; }
    const W& operator[](std::size_t i) const { return p_[i]; }
    std::size_t Size() const { return n_; }

private:
    std::size_t n_;
    W* p_;
};

using TLimbs = TWipedArray<TLimb>;

} // namespace ruririvuda::lbwords
