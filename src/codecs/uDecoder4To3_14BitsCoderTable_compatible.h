// Table-driven Base64 over memory buffers, alphabet of RFC 4648.
//
// The decoder turns groups of four characters into three bytes with three look-ups in pair tables
// indexed by two character codes at once. It skips every byte outside its 65 characters (wherever it
// stands, inside a group too), takes '-' as its padding character (value 0, like 'A') and drops an
// incomplete last group. '=' is foreign to it, so '='-padded input loses its final group.
//
// The encoder turns groups of three bytes into four characters with two look-ups of 12 bits each and
// pads with '=' as RFC 4648 does; no line breaks.
//
// The tables are fixed at compile time and read-only, so both codecs may run on any number of threads.
#pragma once

#include <array>
#include <cstddef>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// 1 for each of the decoder's 65 characters, 0 for every other byte value.
extern const std::array<uint8, 256> DecodeValid;

// The first-, second- and third-byte tables, each indexed by two character codes as high and low byte:
// [0] at c1*256 + c0, [1] at c1*256 + c2, [2] at c3*256 + c2 for a group c0 c1 c2 c3. Entries whose
// index holds a foreign character are 0.
extern const std::array<uint8, 65536> DecodePairTables[3];

// Entry x: the two characters of the low 12 bits of x, first character first. The top four bits of
// the index are ignored, so the contents repeat every 4096 entries.
extern const std::array<std::array<char, 2>, 65536> EncodePairTable;

// The start-up steps of the decoder and the encoder. The tables are constants, so there is nothing
// left to build; the steps keep their places in the module's start-up and check that the tables are
// in place.
void BuildDecodeTables();
void BuildEncodeTable();

// Decodes up to length source characters into dest and answers the number of bytes decoded: three per
// complete group, less one when the group's fourth character is '-' and one more when its third is
// '-' too (the bytes of a padded group are written all the same). dest must hold (valid characters
// / 4) * 3 bytes; length / 4 * 3 always suffices. A null source or destination, or a length of 0,
// decodes nothing.
uint32 TableBase64Decode(const char* source, uint8* dest, std::size_t length);

// (n + 2) / 3 * 4.
inline constexpr std::size_t TableBase64EncodedLength(std::size_t n) {
    return (n + 2) / 3 * 4;
}

// Writes TableBase64EncodedLength(n) characters to dest, no terminator. A null source or destination
// writes nothing.
void TableBase64Encode(std::size_t n, const uint8* source, char* dest);

// The loops both codecs run: the portable ones, or the AVX2 blocks (engine/LbStringAvx2.cpp) with the
// portable loops for what they leave. TableBase64Path() chooses once (and again after
// SetFastPathsAllowed or SetCpuFeatureAllowed); TableBase64Provider() names the choice: "avx2" or
// "portable".
enum class TTableBase64Path { Portable, Avx2 };
TTableBase64Path TableBase64Path();
const char* TableBase64Provider();

} // namespace ruririvuda
