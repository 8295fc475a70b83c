// Size arithmetic that says when a result does not fit instead of wrapping. With the 32-bit size_t of
// the Windows build, a product or sum of sizes that is harmless on 64 bits (4/3 of a text, twice a
// count, a length and an offset) can wrap to a small number, and a buffer made that small would be
// written past its end or a request taken for one that fits. Callers raise their own error for a
// result that does not fit; SizeOrNoMemory raises what allocating that many bytes would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace ruririvuda {

// a * b + c into out; false (out unspecified) when it exceeds size_t.
[[nodiscard]] constexpr bool SizeMulAdd(std::size_t a, std::size_t b, std::size_t c, std::size_t& out) {
    std::size_t product = 0;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

// A count or size of the stream interface as size_t; false when it is negative or beyond size_t.
[[nodiscard]] constexpr bool SizeOf(std::int64_t value, std::size_t& out) {
    if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<std::size_t>::max())
        return false;
    out = static_cast<std::size_t>(value);
    return true;
}

// The characters of the Base64 form (groups of four, the last padded) of n bytes; false when they
// exceed size_t.
[[nodiscard]] constexpr bool Base64Length(std::size_t n, std::size_t& out) {
    return SizeMulAdd(n / 3 + (n % 3 != 0 ? 1 : 0), 4, 0, out);
}

// a * b + c, or std::bad_alloc when it exceeds size_t: a buffer of that size cannot be had.
inline std::size_t SizeOrNoMemory(std::size_t a, std::size_t b, std::size_t c = 0) {
    std::size_t out = 0;
    if (!SizeMulAdd(a, b, c, out)) throw std::bad_alloc();
    return out;
}

} // namespace ruririvuda
