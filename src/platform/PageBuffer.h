// A buffer that starts at a page boundary, for the bytes the system copies in from files. A plain
// `new` of 128 KiB or more is served by the C library from its own mapping, 16 bytes past a page
// start, and the kernel's copy into such an address costs more than its copy into an aligned one
// (read() of 1 GiB from the page cache into 256 KiB pieces, AMD EPYC: 0.21 s of system time at a page
// plus 16 bytes, 0.16 s aligned; on machines where the copy is slow, five times as much).
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/Secret.h"

namespace ruririvuda {

// Move-only; the bytes are not initialised. What the buffer held may be plain text or key material:
// the part its owner said it wrote (Wrote) is wiped when the buffer goes, so pages never touched are
// not touched by the wipe either.
class TPageBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    TPageBuffer() noexcept = default;
    explicit TPageBuffer(std::size_t size)
        : data_(static_cast<unsigned char*>(::operator new (size, std::align_val_t{kAlignment}))),
          size_(size) {}
    TPageBuffer(const TPageBuffer&) = delete;
    TPageBuffer& operator=(const TPageBuffer&) = delete;
    TPageBuffer(TPageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          written_(std::exchange(other.written_, 0)) {}
    TPageBuffer& operator=(TPageBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            written_ = std::exchange(other.written_, 0);
        }
        return *this;
    }
    ~TPageBuffer() { Release(); }

    explicit operator bool() const noexcept { return data_ != nullptr; }
    unsigned char* Data() noexcept { return data_; }
    const unsigned char* Data() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }

    // The first bytes (at most Size()) may now hold data: the wipe covers them.
    void Wrote(std::size_t bytes) noexcept {
        if (bytes > written_) written_ = bytes < size_ ? bytes : size_;
    }

private:
    void Release() noexcept {
        if (data_ != nullptr) {
            SecureZero(data_, written_);
            ::operator delete (data_, std::align_val_t{kAlignment});
        }
        data_ = nullptr;
        size_ = written_ = 0;
    }

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t written_ = 0;
};

} // namespace ruririvuda
