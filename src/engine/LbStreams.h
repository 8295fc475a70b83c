// Streams over other things: a caller's bytes or hex digits read where they lie, a text written to,
// the writes to another stream hashed on their way, the leading bytes of another stream. Each keeps a
// reference to what it is over, which must outlive it.
#pragma once

#include <cstddef>

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbCipher.h"

namespace ruririvuda {

// A read-only stream over size bytes that the subclass makes on demand (Fill), so a caller's text is
// read where it lies. Positions are taken as a memory stream takes them; writing or resizing raises
// EWriteError.
class TReadOnlyBytes : public TStream {
public:
    explicit TReadOnlyBytes(int64 size) : size_(size) {}
    int64 Read(void* buffer, int64 count) override;
    int64 Write(const void*, int64) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64) override;

protected:
    virtual void Fill(uint8* out, int64 from, int64 count) const = 0;

private:
    int64 size_;
    int64 position_ = 0;
};

// Bytes held elsewhere (a caller's text), read in place.
class TBytesReader final : public TReadOnlyBytes {
public:
    TBytesReader(const void* bytes, std::size_t size)
        : TReadOnlyBytes(static_cast<int64>(size)), bytes_(static_cast<const uint8*>(bytes)) {}

private:
    void Fill(uint8* out, int64 from, int64 count) const override;
    const uint8* bytes_;
};

// Every pair of characters is two hexadecimal digits (a lone last one is a byte of its own); otherwise
// EConvertError naming the pair.
void CheckHexPairs(const char* hex, std::size_t size);
// Byte number byte of checked hex pairs.
uint8 HexPairValue(const char* hex, std::size_t size, std::size_t byte);

// The bytes of checked hex pairs (CheckHexPairs), decoded as they are read.
class THexReader final : public TReadOnlyBytes {
public:
    THexReader(const char* hex, std::size_t size)
        : TReadOnlyBytes(static_cast<int64>((size + 1) / 2)), hex_(hex), chars_(size) {}

private:
    void Fill(uint8* out, int64 from, int64 count) const override;
    const char* hex_;
    std::size_t chars_;
};

// Appends what is written to a text: the bytes themselves, or two uppercase hex digits per byte. A
// write the text cannot grow to hold raises EWriteError; it cannot be repositioned or resized.
class TTextWriter final : public TStream {
public:
    TTextWriter(Text& text, bool asHex) : text_(text), asHex_(asHex) {}
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64) override;
    // Room for size bytes at once; false when memory does not allow it (the text then grows as it is
    // written).
    static bool Reserve(Text& text, int64 size);

private:
    int64 Append(const uint8* bytes, int64 count);

    Text& text_;
    bool asHex_;
};

// Passes writes on to out and hashes with SHA-1 the bytes it took.
class THashingWriter final : public TStream {
public:
    explicit THashingWriter(TStream& out) : out_(out) { SHA1Init(state_); }
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override { return out_.Seek(offset, origin); }
    void SetSize(int64) override;
    void Finish(TSHA1Digest& digest) { SHA1Final(state_, digest); }

private:
    TStream& out_;
    TSHA1State state_;
};

// The first count bytes of another stream, read-only, as a stream of their own (position 0 is the
// inner stream's first byte). Every read positions the inner stream first.
class TLeadingBytes final : public TStream {
public:
    TLeadingBytes(TStream& inner, int64 count) : inner_(inner), count_(count < 0 ? 0 : count) {}
    int64 Read(void* buffer, int64 count) override;
    int64 Write(const void*, int64) override;
    int64 Seek(int64 offset, TSeekOrigin origin) override;
    void SetSize(int64) override;

private:
    TStream& inner_;
    int64 count_;
    int64 position_ = 0;
};

} // namespace ruririvuda
