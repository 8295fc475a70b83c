// Strict DER (X.690 distinguished encoding) of the few types that exchanging keys and signatures with
// other tools needs, and PEM armour (RFC 7468) around it; and the length fields of X.690, which the
// stored key layout (LbAsym.h) writes and reads through here too.
//
// The reader accepts exactly one encoding of every value: single-byte tags, definite lengths in their
// shortest form, INTEGERs without redundant leading bytes and never negative, BIT STRINGs without unused
// bits, NULL without contents. Every fault raises EInputError with a message that says what was wrong;
// nothing is read past the bytes given.
//
// Values hold private numbers at times, so what the writer builds lives in the owned secret type.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <RURirivuda/Types.h>

#include "platform/Secret.h"

namespace ruririvuda {

inline constexpr uint8 kDerInteger = 0x02;
inline constexpr uint8 kDerBitString = 0x03;
inline constexpr uint8 kDerOctetString = 0x04;
inline constexpr uint8 kDerNull = 0x05;
inline constexpr uint8 kDerObjectIdentifier = 0x06;
inline constexpr uint8 kDerSequence = 0x30;

// ---- length fields (X.690 8.1.3), for every tag-length-value reader and writer here ----
//
// A definite length below 128 is one byte; a longer one is 0x80 + n and then n bytes, most significant
// first. The shortest form uses the fewest n.

// The bytes of the shortest field for length.
std::size_t LengthFieldSize(std::size_t length);
// Writes the shortest field for length at out (LengthFieldSize(length) bytes); answers its size.
std::size_t PutLengthField(uint8* out, std::size_t length);

// A length field as the bytes give it, not yet judged: the strict DER reader and the stored key
// layout's reader each refuse what their own rules refuse.
struct TLbLengthField {
    std::size_t size = 0;  // the field's bytes: 1, or 1 + count; more than were available when cut short
    std::size_t count = 0; // the long form's n (0 for the short form, and for 0x80, the indefinite form)
    bool longForm = false;
    bool whole = false;    // all of the field's bytes were there
    bool shortest = false; // whole, and in the shortest form for its value
    uint64 value = 0;      // the length, when whole; it stops growing once past 2^40, beyond any buffer
};
// The field at p, of which available bytes (at least 1) may be read.
TLbLengthField ReadLengthField(const uint8* p, std::size_t available);

// A view of bytes inside a buffer the caller keeps.
struct TLbDerSpan {
    const uint8* data = nullptr;
    std::size_t size = 0;
};

// Reads elements one after another from a view; a constructed element gives a reader of its contents.
class TLbDerReader {
public:
    TLbDerReader(const uint8* data, std::size_t size) : cursor_(data), remaining_(size) {}
    explicit TLbDerReader(TLbDerSpan span) : TLbDerReader(span.data, span.size) {}

    // The next element's tag, without consuming it; raises at the end.
    uint8 PeekTag() const;
    bool AtEnd() const { return remaining_ == 0; }
    // Raises "trailing bytes after ..." naming what: the reader must be at its end.
    void ExpectEnd(const char* what) const;

    TLbDerReader Sequence();
    // The magnitude, most significant byte first, without the sign byte; zero gives no bytes.
    TLbDerSpan Integer();
    TLbDerSpan ObjectIdentifier();
    void Null();
    // The bits' bytes (the unused-bit count must be 0).
    TLbDerSpan BitString();
    TLbDerSpan OctetString();
    // Any element of the tag: its contents.
    TLbDerSpan Element(uint8 tag);

private:
    const uint8* cursor_;
    std::size_t remaining_;
};

// Builds DER into a secret buffer; a constructed element takes the bytes of another writer.
class TLbDerWriter {
public:
    // The magnitude, most significant byte first; leading zero bytes are dropped and a sign byte added
    // where the top bit is set.
    void Integer(const uint8* bigEndian, std::size_t size);
    void ObjectIdentifier(const uint8* contents, std::size_t size) {
        Element(kDerObjectIdentifier, contents, size);
    }
    void Null() { Element(kDerNull, nullptr, 0); }
    // Whole bytes: the unused-bit count 0, then the bytes.
    void BitString(const uint8* bytes, std::size_t size);
    void OctetString(const uint8* bytes, std::size_t size) { Element(kDerOctetString, bytes, size); }
    void Sequence(const TLbDerWriter& contents) { Element(kDerSequence, contents.Data(), contents.Size()); }
    void Element(uint8 tag, const uint8* contents, std::size_t size);

    const uint8* Data() const { return out_.Data(); }
    std::size_t Size() const { return out_.Size(); }
    TSecretBytes Take() { return std::move(out_); }

private:
    TSecretBytes out_;
};

// One armoured block: its label, whether its headers or label say it is encrypted, and its bytes.
struct TLbPemBlock {
    Text label;
    bool encrypted = false;
    TSecretBytes der;
};

// Every block of a PEM text, in order. Text outside the blocks is ignored (RFC 7468 allows
// explanations around them); inside, the END label must match BEGIN, the Base64 must be canonical
// (RFC 4648 alphabet, "=" only as the final padding, unused bits zero) and no header but the
// encryption headers ("Proc-Type: 4,ENCRYPTED", "DEK-Info: ...") may appear. No block at all, a block
// without its END line or damaged Base64 raise EInputError.
std::vector<TLbPemBlock> PemDecode(std::string_view text);
// The block with 64-character lines and a newline after the END line.
Text PemEncode(std::string_view label, const uint8* der, std::size_t size);

} // namespace ruririvuda
