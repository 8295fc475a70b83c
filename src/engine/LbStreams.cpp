/*
 * Small stream adapters that keep a position or none at all, and leave the data with its owner.
 * The read-only ones share SeekWithin for positions and ReadOnly for refusals;
 * TReadOnlyBytes::Read clamps each request and hands the range to the subclass's Fill, which
 * copies bytes or decodes hex digits. Hex input has to pass CheckHexPairs before it is decoded, as
 * the decoding does not test digits again. The writers go the other way: one grows a text, the
 * other forwards to a stream and hashes what was accepted.
 */
#include "engine/LbStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <RURirivuda/Exceptions.h>

#include "engine/LbUtils.h"
#include "platform/CheckedSize.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

[[noreturn]] void ReadOnly() {
    throw EWriteError("A read-only stream cannot be written");
}

// Positions as a memory stream takes them.
int64 SeekWithin(int64& position, int64 size, int64 offset, TSeekOrigin origin) {
    const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position : size;
    // As base is never negative, neither the subtraction nor the sum can overflow. A position past
    // the end is accepted, and reads there give 0 bytes; at position 4, an offset of -5 from
    // soCurrent raises and leaves the position at 4.
    if (offset > std::numeric_limits<int64>::max() - base || base + offset < 0)
        throw EStreamError("Invalid stream position");
    position = base + offset;
    return position;
}

} // namespace

int64 TReadOnlyBytes::Read(void* buffer, int64 count) {
    if (count <= 0 || position_ >= size_) return 0;
    // Keeps the range inside size_, which Fill relies on because it makes no bounds check of its
    // own.
    const int64 n = std::min(count, size_ - position_);
    Fill(static_cast<uint8*>(buffer), position_, n);
    position_ += n;
    return n;
}

int64 TReadOnlyBytes::Write(const void*, int64) {
    ReadOnly();
}

int64 TReadOnlyBytes::Seek(int64 offset, TSeekOrigin origin) {
    return SeekWithin(position_, size_, offset, origin);
}

void TReadOnlyBytes::SetSize(int64) {
    ReadOnly();
}

void TBytesReader::Fill(uint8* out, int64 from, int64 count) const {
    std::memcpy(out, bytes_ + from, static_cast<std::size_t>(count));
}

// Every pair of characters is two hexadecimal digits (a lone last one is a byte of its own); otherwise
// EConvertError naming the pair.
void CheckHexPairs(const char* hex, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 2) {
        const std::size_t n = std::min<std::size_t>(2, size - i);
        for (std::size_t k = 0; k < n; ++k)
            if (HexDigitValue(hex[i + k]) < 0)
                throw EConvertError("'" + Text(hex + i, n) + "' is not a valid hexadecimal number");
    }
}

uint8 HexPairValue(const char* hex, std::size_t size, std::size_t byte) {
    const std::size_t at = 2 * byte;
    // An odd count leaves one digit for the last byte, taken as its low half: in "ABC", byte 1
    // starts at character 2 and gives 0x0C.
    if (at + 1 >= size) return static_cast<uint8>(HexDigitValue(hex[at]));
    return static_cast<uint8>(HexDigitValue(hex[at]) << 4 | HexDigitValue(hex[at + 1]));
}

void THexReader::Fill(uint8* out, int64 from, int64 count) const {
    for (int64 i = 0; i < count; ++i) out[i] = HexPairValue(hex_, chars_, static_cast<std::size_t>(from + i));
}

int64 TTextWriter::Write(const void* buffer, int64 count) {
    try {
        // Both ways the text can fail to grow end in the one EWriteError below; other exceptions
        // pass through.
        return Append(static_cast<const uint8*>(buffer), count);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    throw EWriteError("The text cannot grow to hold this write");
}

int64 TTextWriter::Seek(int64 offset, TSeekOrigin origin) {
    // Writes only append, so the current position and the end are both the text's length, and a
    // zero offset from either just asks for it.
    if (offset == 0 && origin != soBeginning) return static_cast<int64>(text_.size());
    throw EStreamError("A text being written cannot be repositioned");
}

void TTextWriter::SetSize(int64) {
    throw EStreamError("A text being written cannot be resized");
}

bool TTextWriter::Reserve(Text& text, int64 size) {
    std::size_t n = 0;
    try {
        // A size of zero or less succeeds without touching the text.
        if (size > 0 && SizeOf(size, n)) text.reserve(n);
        return size <= 0 || n != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// A length beyond size_t is one the text cannot reach: raised as std::length_error, as the text's own
// growth raises it.
int64 TTextWriter::Append(const uint8* bytes, int64 count) {
    if (count <= 0) return 0;
    const std::size_t at = text_.size();
    std::size_t n = 0, size = 0;
    // The new length is computed with overflow checks before the text changes: 5 bytes as hex
    // after 3 characters need 2 * 5 + 3 = 13.
    if (!SizeOf(count, n) || !SizeMulAdd(n, asHex_ ? 2 : 1, at, size)) throw std::length_error("text length");
    if (!asHex_) {
        text_.append(reinterpret_cast<const char*>(bytes), n);
        return count;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text_.resize(size);
    for (std::size_t i = 0; i < n; ++i) {
        text_[at + 2 * i] = kDigits[bytes[i] >> 4];
        text_[at + 2 * i + 1] = kDigits[bytes[i] & 15];
    }
    // Counts the bytes consumed, not the characters added, which are twice as many in hex.
    return count;
}

int64 THashingWriter::Write(const void* buffer, int64 count) {
    const int64 written = out_.Write(buffer, count);
    // Hashing follows the write, so a write that raises leaves the digest state alone; the min
    // keeps the hash within the caller's buffer.
    if (written > 0) SHA1Update(state_, buffer, static_cast<std::size_t>(std::min(written, count)));
    return written;
}

void THashingWriter::SetSize(int64) {
    throw EStreamError("A stream being signed cannot be resized");
}

// ---- TLeadingBytes ----

int64 TLeadingBytes::Read(void* buffer, int64 count) {
    if (count <= 0 || position_ >= count_) return 0;
    const int64 n = std::min(count, count_ - position_);
    inner_.SetPosition(position_);
    const int64 got = ReadAtMost(inner_, buffer, n);
    // Advances by what was actually read, so a short read skips nothing.
    position_ += got;
    return got;
}

int64 TLeadingBytes::Write(const void*, int64) {
    ReadOnly();
}

int64 TLeadingBytes::Seek(int64 offset, TSeekOrigin origin) {
    return SeekWithin(position_, count_, offset, origin);
}

void TLeadingBytes::SetSize(int64) {
    ReadOnly();
}

} // namespace ruririvuda
