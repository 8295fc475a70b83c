// The engine's algorithms over plain state records owned by the caller: MD5, SHA-1, Rijndael, the
// pass-phrase digest, the Blowfish structure and the key-storage cipher. The cores allocate nothing.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

namespace ruririvuda {

// ---- MD5 and SHA-1 ----

// Digests as the standards print them: MD5 A..D and SHA-1 H0..H4, in that order.
using TMD5Digest = uint8[16];
using TSHA1Digest = uint8[20];

// MD5 (RFC 1321) running state, owned by the caller. The number of bytes waiting in Buffer is not
// stored: it is (BitCountLow / 8) mod 64.
struct TMD5State {
    uint32 BitCountLow;  // message bits absorbed, low 32 bits
    uint32 BitCountHigh; // and the high 32 bits
    uint32 State[4];     // chaining values A, B, C, D
    uint8 Buffer[64];    // the current, incomplete block
};
static_assert(sizeof(TMD5State) == 88);

// Count := 0 and the RFC 1321 initial values; Buffer is left as it is.
void MD5Init(TMD5State& context);
// Absorbs count bytes; any split of a message into calls gives the same digest.
void MD5Update(TMD5State& context, const void* bytes, std::size_t count);
// Pads, compresses the last block(s) and writes the digest. The context is not cleared: it keeps the
// final state and must go through MD5Init before reuse.
void MD5Final(TMD5State& context, TMD5Digest& digest);
// One call over a buffer, on a private context that is wiped afterwards.
void MD5OfBuffer(TMD5Digest& digest, const void* bytes, std::size_t count);
// MD5OfBuffer over the text's bytes (its length, no terminator).
void MD5OfString(TMD5Digest& digest, const Text& text);

// SHA-1 (FIPS 180-1) running state, owned by the caller. Every byte of Buffer at or after BufferedBytes
// is zero: SHA1Init zeroes the whole record and every compression zeroes Buffer again, and SHA1Final
// relies on it for the padding.
struct TSHA1State {
    uint32 BitCountHigh;  // message bits absorbed, high 32 bits
    uint32 BitCountLow;   // and the low 32 bits
    uint32 BufferedBytes; // bytes waiting in Buffer, 0..63
    uint32 State[5];      // chaining values H0 .. H4
    uint8 Buffer[64];     // the current, incomplete block
};
static_assert(sizeof(TSHA1State) == 96);

// Zeroes the whole record, then sets the FIPS 180-1 initial values.
void SHA1Init(TSHA1State& context);
// Absorbs count bytes; any split of a message into calls gives the same digest.
void SHA1Update(TSHA1State& context, const void* bytes, std::size_t count);
// Pads, compresses the last block(s), writes the digest and zeroes the whole context.
void SHA1Final(TSHA1State& context, TSHA1Digest& digest);
// One call over a buffer, on a private context.
void SHA1OfBuffer(TSHA1Digest& digest, const void* bytes, std::size_t count);
// SHA1OfBuffer over the text's bytes (its length, no terminator).
void SHA1OfString(TSHA1Digest& digest, const Text& text);
// Hashes the stream from its position, in reads of up to 1024 bytes until a read answers nothing; the
// stream is left at its end. Stream errors pass through and leave digest untouched.
void SHA1OfStream(TSHA1Digest& digest, TStream& stream);
// Opens the file for reading (the platform's default sharing) and hashes all of it. The file layer's
// EFOpenError (naming the file) or read error passes through and leaves digest untouched.
void SHA1OfFile(TSHA1Digest& digest, const Text& fileName);
// The compression function's paths, chosen once by SHA1Path() (again after SetFastPathsAllowed or
// SetCpuFeatureAllowed), and the name of the choice: "shani" or "portable".
enum class TSHA1Path { Portable, Shani };
TSHA1Path SHA1Path();
const char* SHA1Provider();

// ---- Rijndael, pass-phrase keys, key-storage cipher ----

// Rijndael (AES, FIPS 197) key schedule for one direction. The first three fields are the stored
// record; InvRoundKeys follows them for the decryption rounds of both paths.
struct TRijndaelContext {
    uint8 Dir;               // non-zero: the context encrypts; zero: it decrypts
    uint32 Rounds;           // Nr: 10, 12 or 14
    uint8 RoundKeys[15][16]; // w[0 .. 4Nr+3] in FIPS byte order; slots past round key Nr stay zero
    // Decrypting contexts only: the round keys of the equivalent inverse cipher (FIPS 197 5.3.5), in
    // the order the inverse rounds use them: InvRoundKeys[0] = w[Nr], InvRoundKeys[i] =
    // InvMixColumns(round key Nr-i), InvRoundKeys[Nr] = round key 0. All zero in encrypting contexts.
    uint8 InvRoundKeys[15][16];
};

// Fills the context for one direction. keyLength 16, 24 or 32 gives AES-128/192/256; 0 to 15 bytes are
// used as a 16-byte key padded with zero bytes (0 gives the all-zero key). Other lengths raise
// Exception("Invalid key length") without touching the context.
void RijndaelInit(const void* key, int32 keyLength, TRijndaelContext& context, bool encrypt);
// Encrypts or decrypts (by the context's direction) one 16-byte block in place.
void RijndaelBlock(const TRijndaelContext& context, uint8* block16);
// One CBC step in place: encrypting, block := E(block XOR chain); decrypting, block := D(block) XOR
// chain. The chain is only read; the caller carries it forward.
void RijndaelBlockCBC(const TRijndaelContext& context, const uint8* chain16, uint8* block16);
// The same over count consecutive blocks from in to out, for the drivers; in and out are the same
// buffer or do not overlap. The ECB form processes each block alone; the CBC form starts from chain16
// and leaves in it the last cipher block (the chain value for the next call) in either direction.
// chain16 overlaps neither buffer.
void RijndaelBlocksECB(const TRijndaelContext& context, const uint8* in, uint8* out, std::size_t count);
void RijndaelBlocksCBC(const TRijndaelContext& context, uint8* chain16, const uint8* in, uint8* out,
                       std::size_t count);
// The Rijndael rounds: the portable tables, AES-NI, or VAES on 256- or 512-bit registers (CBC
// encryption, a chain, runs the AES-NI rounds on the wide paths). RijndaelPath() chooses the widest the
// processor has, once (and again after SetCpuFeatureAllowed or SetFastPathsAllowed: tests and
// benchmarks choose a narrower path with them, Vaes off giving AES-NI, Avx512f off the 256-bit VAES
// rounds); RijndaelProvider() names the choice: "vaes512", "vaes", "aesni" or "portable".
enum class TRijndaelPath { Portable, Aesni, Vaes256, Vaes512 };
TRijndaelPath RijndaelPath();
const char* RijndaelProvider();

// The two mixing functions of the pass-phrase digest, on words in place.
void Stir128(uint32& a, uint32& b, uint32& c, uint32& d);
void Stir256(uint32& a, uint32& b, uint32& c, uint32& d, uint32& e, uint32& f, uint32& g, uint32& h);

// The pass-phrase digest: a 256-byte pool started from the digits of pi, a 128-bit mixing state
// stirred every eight input bytes, and a final whitening of the pool with the digest cipher.
struct TPhraseDigestContext {
    uint32 PoolIndex; // next pool byte to absorb into, 0 .. 255
    uint8 Pool[256];
    uint32 KeyIndex; // next mixing-state byte to absorb into, 0 .. 7
    uint8 Mix[16];   // words K0 .. K3, least significant byte first
};

void PhraseDigestInit(TPhraseDigestContext& context);
void PhraseDigestUpdate(TPhraseDigestContext& context, const void* bytes, std::size_t count);
// Pads, whitens the pool and writes its first min(n, 256) bytes (nothing for n <= 0). The context keeps
// its finished state; the caller wipes it.
void PhraseDigestFinal(TPhraseDigestContext& context, void* out, int32 n);

// The digest cipher: a 128-bit block cipher of 16 two-word round keys drawn from Stir256.
struct TDigestCipherSchedule {
    uint32 RoundKeys[16][2]; // (k_lo, k_hi)
    uint32 Rounds;           // R, at most 16
};
// Builds the schedule from a 16-byte key; rounds above 16 are taken as 16.
void DigestCipherInit(const uint8* key16, uint32 rounds, TDigestCipherSchedule& schedule);
// Encrypts a 16-byte block in place.
void DigestCipherBlock(const TDigestCipherSchedule& schedule, uint8* block16);

// The n-byte key (n <= 256; larger n writes 256 bytes, n <= 0 nothing) of the pass phrase's bytes.
void KeyFromPassphrase(void* out, int32 n, const void* phrase, std::size_t count);
void KeyFromPassphrase(void* out, int32 n, const Text& phrase);
// n bytes from the operating system's random generator (nothing for n <= 0).
void RandomKey(void* out, int32 n);

// ---- Blowfish: the tables, round function and key schedule ----
// One home for the Blowfish structure: the Blowfish unit (src/blowfish) builds its core on it, and the
// key-storage cipher below is a variant of it.

// The initial Blowfish tables: the first 1042 words of the hexadecimal digits of pi's fractional part,
// P-array first (18 words), then S1 .. S4 (256 words each).
extern const uint32 BlowfishInitialP[18];
extern const uint32 BlowfishInitialS[4][256];

// An expanded Blowfish key: the subkeys P1 .. P18 and the S-boxes S1 .. S4.
struct TBlowfishTables {
    uint32 PArray[18];
    uint32 SBox[4][256];
};

// F(x) = ((S1[a] + S2[b]) XOR S3[c]) + S4[d], with a the most significant byte of x.
inline uint32 BlowfishF(const TBlowfishTables& t, uint32 x) {
    return ((t.SBox[0][x >> 24] + t.SBox[1][(x >> 16) & 0xFF]) ^ t.SBox[2][(x >> 8) & 0xFF]) +
           t.SBox[3][x & 0xFF];
}

// The 16 rounds on the pair (L, R) in place, as published: L := L XOR Pi; R := R XOR F(L); exchange;
// the last exchange undone; R := R XOR P17; L := L XOR P18. Two rounds per step, so no exchange is
// ever made.
inline void BlowfishEncryptPair(const TBlowfishTables& t, uint32& left, uint32& right) {
    uint32 l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= t.PArray[i];
        r ^= BlowfishF(t, l);
        r ^= t.PArray[i + 1];
        l ^= BlowfishF(t, r);
    }
    left = r ^ t.PArray[17];
    right = l ^ t.PArray[16];
}

// The inverse: the same rounds with the subkeys from P18 down to P3, then R XOR P2, L XOR P1.
inline void BlowfishDecryptPair(const TBlowfishTables& t, uint32& left, uint32& right) {
    uint32 l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= t.PArray[i];
        r ^= BlowfishF(t, l);
        r ^= t.PArray[i - 1];
        l ^= BlowfishF(t, r);
    }
    left = r ^ t.PArray[0];
    right = l ^ t.PArray[1];
}

// The key schedule: the initial tables, the key bytes XORed into P1 .. P18 cyclically, four to a word,
// most significant byte first, then 521 encryptions of a running pair that starts at zero, each
// result replacing the next two entries of P1 .. P18, S1, .. S4. count must be at least 1 (callers
// check the range; only key[0 .. count-1] is read). exchangeHalves stores and carries each result with
// its halves exchanged: the key-storage cipher's variant; published Blowfish keys take false.
void BlowfishExpandKey(TBlowfishTables& tables, const uint8* key, std::size_t count,
                       bool exchangeHalves = false);

// The key-storage cipher: Blowfish's tables and key schedule, little-endian halves, no final exchange
// of halves (so each result, and each pair of the key schedule, has its halves exchanged against
// published Blowfish).
using TKeyStoreContext = TBlowfishTables;
void KeyStoreCipherInit(const uint8* key16, TKeyStoreContext& context);
// Encrypts or decrypts one 8-byte block in place.
void KeyStoreCipherBlock(const TKeyStoreContext& context, uint8* block8, bool encrypt);

} // namespace ruririvuda
