// Secrets: keys, key schedules and pass phrases are wiped through here, in a way the optimiser
// cannot drop, and held in the owned secret type below.
//
// What is wiped: the owned secret bytes (on destruction, clearing, shrinking and reallocation), the
// objects given to TWipeOnExit, and the stack memory and vector registers a cryptographic computation
// used (TWipeStackOnExit). What is not: plain text passing through (texts and streams a caller hands
// in or gets back), and copies a caller makes of a secret's View().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/CheckedSize.h"
#include "platform/Cpu.h"

namespace ruririvuda {

// Wide stores (the C library's memset), then a barrier that takes the pointer and may read any memory:
// the optimiser cannot drop the stores as dead, even just before the object goes. (A wipe one
// volatile byte at a time cost 86 % of a 64-byte text encryption.)
inline void SecureZero(void* buffer, std::size_t count) {
    if (count == 0) return;
    std::memset(buffer, 0, count);
    asm volatile("" : : "r"(buffer) : "memory");
}

inline void SecureZero(std::string& text) {
    if (!text.empty()) SecureZero(text.data(), text.size());
    text.clear();
}

// Wipes an object when it goes out of scope.
template <class T>
class TWipeOnExit {
public:
    explicit TWipeOnExit(T& object) : object_(object) {}
    TWipeOnExit(const TWipeOnExit&) = delete;
    TWipeOnExit& operator=(const TWipeOnExit&) = delete;
    ~TWipeOnExit() { SecureZero(&object_, sizeof object_); }

private:
    T& object_;
};

namespace secret_detail {

#if defined(__x86_64__)
#define RURIRIVUDA_CLOBBER_XMM0_15                                                                           \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",        \
        "xmm12", "xmm13", "xmm14", "xmm15"

inline void ZeroSseRegisters() {
    asm volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
        :
        :
        : RURIRIVUDA_CLOBBER_XMM0_15);
}

// VZEROALL clears registers 0 to 15 whole, the 512-bit ones too; PXOR leaves the lanes above 128 bits.
RURIRIVUDA_TARGET_AVX inline void ZeroAvxRegisters() {
    asm volatile("vzeroall" : : : RURIRIVUDA_CLOBBER_XMM0_15);
}

RURIRIVUDA_TARGET_AVX512F inline void ZeroAvx512Registers() {
    asm volatile("vzeroall\n\t"
                 "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                 "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                 "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                 "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                 "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                 "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                 "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                 "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
                 :
                 :
                 : RURIRIVUDA_CLOBBER_XMM0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22",
                   "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#undef RURIRIVUDA_CLOBBER_XMM0_15
#elif defined(__i386__) && defined(__SSE2__)
#define RURIRIVUDA_CLOBBER_XMM0_7 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"

inline void ZeroSseRegisters() {
    asm volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
        :
        :
        : RURIRIVUDA_CLOBBER_XMM0_7);
}

// Eight registers in this mode, which VZEROALL clears whole.
RURIRIVUDA_TARGET_AVX inline void ZeroAvxRegisters() {
    asm volatile("vzeroall" : : : RURIRIVUDA_CLOBBER_XMM0_7);
}

inline void ZeroAvx512Registers() {
    ZeroAvxRegisters();
}
#undef RURIRIVUDA_CLOBBER_XMM0_7
#else
inline void ZeroSseRegisters() {}
inline void ZeroAvxRegisters() {}
inline void ZeroAvx512Registers() {}
#endif

} // namespace secret_detail

// Zeroes all the vector registers the processor has, whole. They are not preserved across calls, so key
// material a computation left in them is copied onto the stack by whatever code next saves them (the
// lazy-binding resolver, a variadic function, a signal's delivery). The state-saving instructions
// store the upper lanes and registers 16 to 31 too, where the C library's copies of keys and schedules
// land; a wipe of the low 128 bits of registers 0 to 15 leaves those. Called where key material goes
// out of use, before anything that may raise or call into another module.
inline void WipeVectorRegisters() {
    switch (VectorRegisters()) {
    case TVectorRegisters::Avx512:
        secret_detail::ZeroAvx512Registers();
        break;
    case TVectorRegisters::Avx:
        secret_detail::ZeroAvxRegisters();
        break;
    case TVectorRegisters::Sse:
        secret_detail::ZeroSseRegisters();
        break;
    }
}

// How far below a driver's frame the wipe reaches. Measured with a stack probe (paint, run, find the
// deepest byte changed) and the wipe taken out, GCC release build, AMD EPYC: the pass-phrase digest
// 0.8 KiB, the key-storage cipher 1.1 KiB, AES texts and memory streams 1.8 to 2.3 KiB, a refused cipher
// text 3.6 to 5.1 KiB (the unwinder's frames, which hold saved registers), files 8.3 KiB (the
// replacing file's path work, which holds no key). 8 KiB: the unwinder's depth with a margin of half
// again. StackWipe.* in the tests find no half of a key below any operation, and no byte but zeros
// deeper than half this depth below the drivers.
inline constexpr std::size_t kStackWipeBytes = 8 * 1024;

// Wipes the stack memory below the caller's frame, where the functions it called kept their locals and
// register spills: the compiler's copies of keys and schedules, which no wipe of a named variable
// reaches. Covers kStackWipeBytes by default; a caller that knows its callees' frames to be small
// wipes fewer bytes.
template <std::size_t Bytes = kStackWipeBytes>
[[gnu::noinline]] inline void WipeStackBelow() {
    unsigned char scratch[Bytes];
#if defined(__x86_64__) || defined(__i386__)
    // One string store from this frame: a call to memset (clang makes one) would leave its own frame
    // below the wiped bytes.
    void* at = scratch;
    std::size_t count = Bytes;
    asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(0) : "memory");
#else
    SecureZero(scratch, sizeof scratch);
#endif
}

// Wipes the stack below the frame it lives in when it goes, on every exit path: declared first in a
// function that derives or uses key material, it runs after every other local is gone.
class TWipeStackOnExit {
public:
    TWipeStackOnExit() = default;
    TWipeStackOnExit(const TWipeStackOnExit&) = delete;
    TWipeStackOnExit& operator=(const TWipeStackOnExit&) = delete;
    ~TWipeStackOnExit() {
        WipeStackBelow();
        WipeVectorRegisters();
    }
};

} // namespace ruririvuda

namespace ruririvuda {

// Owned secret bytes: pass phrases, token keys, derived keys, key schedules, private numbers.
// Move-only; the buffer is wiped when the object goes, when it is cleared, and before a reallocation
// frees it. What is not covered: plain text passing through, and copies a caller makes with View().
class TSecretBytes {
public:
    constexpr TSecretBytes() noexcept = default;
    explicit TSecretBytes(std::size_t count) { Resize(count); }
    TSecretBytes(const void* bytes, std::size_t count) { Assign(bytes, count); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    TSecretBytes(TSecretBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    TSecretBytes& operator=(TSecretBytes&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~TSecretBytes() { Release(); }

    unsigned char* Data() noexcept { return data_; }
    const unsigned char* Data() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }
    bool Empty() const noexcept { return size_ == 0; }
    std::string_view View() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

    // New bytes are zero. Growing past the capacity moves the bytes and wipes the old buffer.
    void Resize(std::size_t count) {
        if (count > capacity_) {
            auto* grown = new unsigned char[count]();
            if (size_ > 0) std::memcpy(grown, data_, size_);
            Release();
            data_ = grown;
            capacity_ = count;
        } else if (count > size_) {
            std::memset(data_ + size_, 0, count - size_);
        } else if (count < size_) {
            SecureZero(data_ + count, size_ - count);
        }
        size_ = count;
    }
    void Assign(const void* bytes, std::size_t count) {
        Clear();
        Resize(count);
        if (count > 0) std::memcpy(data_, bytes, count);
    }
    void Append(const void* bytes, std::size_t count) {
        const std::size_t old = size_;
        const std::size_t size = SizeOrNoMemory(count, 1, old);
        if (size > capacity_) {
            const bool doubles = capacity_ <= std::numeric_limits<std::size_t>::max() / 2;
            Reserve(std::max(size, doubles ? capacity_ * 2 : size));
        }
        Resize(size);
        if (count > 0) std::memcpy(data_ + old, bytes, count);
    }
    void Reserve(std::size_t count) {
        if (count <= capacity_) return;
        const std::size_t keep = size_;
        Resize(count);
        size_ = keep;
    }
    void Clear() noexcept {
        if (data_ != nullptr) SecureZero(data_, size_);
        size_ = 0;
    }

private:
    void Release() noexcept {
        if (data_ != nullptr) {
            SecureZero(data_, capacity_);
            delete[] data_;
        }
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace ruririvuda
