// The number and key paths random inputs almost never reach: the add-back step of long division, the
// composites Miller-Rabin must catch on every call, the length forms at their borders, and an
// oversized protected key refused before any of it is decrypted.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "NumberSupport.h"
#include "TestSupport.h"
#include "asym/LbAsym.h"
#include "asym/LbBigInt.h"
#include "asym/LbBigIntWords.h"
#include "asym/LbDSA.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

using lbwords::TLimb;

// Limbs of the division's own width, least significant first, as little-endian bytes trimmed of zero
// top bytes.
Bytes FromLimbs(const std::vector<TLimb>& limbs) {
    Bytes b;
    for (const TLimb l : limbs)
        for (std::size_t i = 0; i < lbwords::kLimbBytes; ++i) b.push_back(static_cast<uint8>(l >> (8 * i)));
    while (b.size() > 1 && b.back() == 0) b.pop_back();
    return b;
}

// Divides on the word path and compares quotient and remainder with GMP's.
void ExpectDivisionAsGmp(const Bytes& u, const Bytes& v) {
    Bytes q(u.size()), r(v.size());
    lbwords::DivModMagnitudes(u.data(), static_cast<int32>(u.size()), v.data(), static_cast<int32>(v.size()),
                              q.data(), r.data());
    TMpz mu, mv, mq, mr, got;
    ToMpz(u, mu.v);
    ToMpz(v, mv.v);
    mpz_tdiv_qr(mq.v, mr.v, mu.v, mv.v);
    ToMpz(q, got.v);
    EXPECT_EQ(mpz_cmp(got.v, mq.v), 0)
        << "quotient of " << mpz_get_str(nullptr, 16, mu.v) << " / " << mpz_get_str(nullptr, 16, mv.v);
    ToMpz(r, got.v);
    EXPECT_EQ(mpz_cmp(got.v, mr.v), 0)
        << "remainder of " << mpz_get_str(nullptr, 16, mu.v) << " / " << mpz_get_str(nullptr, 16, mv.v);
}

TEST(LongDivision, TheAddBackStepAgainstGmp) {
    // Operands where the estimated quotient digit survives its two-digit correction one too large,
    // so the multiply-and-subtract goes negative and the divisor is added back. Written in terms of the
    // limb (top: its high bit; all: all ones), so they reach that step with 32- and 64-bit limbs alike.
    constexpr TLimb top = TLimb(1) << (lbwords::kLimbBits - 1), all = ~TLimb(0);
    const struct {
        std::vector<TLimb> u, v;
    } built[] = {
        {{0, 0, top, top - 1}, {1, 0, top}},
        {{3, 0, top}, {1, 0, top >> 2}},
        {{3, 0, top >> 16}, {1, 0, top >> 18}},
        {{0, 0, top >> 16, (top >> 16) - 1}, {1, 0, top >> 16}},
        {{0, all - 1, 0, top}, {all >> 16, 0, top}},
        {{0, all - 1, 0, top}, {all, 0, top}},
    };
    for (const auto& c : built) ExpectDivisionAsGmp(FromLimbs(c.u), FromLimbs(c.v));

    // Operands made of the limbs the correction misjudges (near 0, half the limb range and all of it),
    // where the step comes about once in a few hundred divisions rather than once in 2^32 or 2^64.
    const TLimb edges[] = {0, 1, 2, top - 1, top, top + 1, all - 1, all};
    std::mt19937 random(20261224);
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t nv = 2 + random() % 3, nu = nv + random() % 3;
        std::vector<TLimb> u(nu), v(nv);
        for (auto& l : u) l = edges[random() % 8];
        for (auto& l : v) l = edges[random() % 8];
        if (v.back() == 0) v.back() = top >> (random() % lbwords::kLimbBits);
        ExpectDivisionAsGmp(FromLimbs(u), FromLimbs(v));
        if (HasFailure()) break;
    }
}

Bytes Le(uint64 value) {
    Bytes b;
    for (; value != 0; value >>= 8) b.push_back(static_cast<uint8>(value));
    return b;
}

bool Composite(uint64 value, int32 rounds) {
    TLbBigInt n;
    const Bytes b = Le(value);
    n.AssignBytes(b.data(), static_cast<int32>(b.size()));
    return n.TestComposite(rounds);
}

TEST(MillerRabin, StrongPseudoprimeBuiltNumbersAreCompositeOnEveryCall) {
    // Products of primes above the trial divisors, built so that many bases are liars: a quarter of
    // them for 2011 * 4021 (n - 1 has one factor 2), about one in thirteen for the Carmichael number
    // 2221 * 4441 * 6661. One round alone lets some of the calls through. 3067 * 6133 * 9199 is a
    // Carmichael number whose n - 1 holds more factors 2 than any p - 1: every base reaches 1 by
    // squaring before the last step, so taking such a 1 as a pass passes every round of every call.
    for (const uint64 composite : {uint64(8086231), uint64(65700513721), uint64(173032371289)}) {
        SCOPED_TRACE(composite);
        int passed = 0;
        for (int call = 0; call < 300; ++call)
            if (!Composite(composite, 20)) ++passed;
        EXPECT_EQ(passed, 0);
    }
    for (const uint64 prime : {uint64(2011), uint64(4021), uint64(6661), uint64(9199), uint64(4294967291)}) {
        SCOPED_TRACE(prime);
        for (int call = 0; call < 20; ++call) EXPECT_FALSE(Composite(prime, 20));
    }
}

TEST(LbKeyLayout, LengthFormsAtTheirBorders) {
    struct TCase {
        int32 contents; // bytes of one INTEGER's contents
        Bytes integer;  // its tag and length field
        Bytes sequence; // the SEQUENCE header of a key of that one INTEGER
    } cases[] = {
        {127, {0x02, 0x7F}, {0x30, 0x81, 0x81}},
        {128, {0x02, 0x81, 0x80}, {0x30, 0x81, 0x83}},
        {255, {0x02, 0x81, 0xFF}, {0x30, 0x82, 0x01, 0x02}},
        {256, {0x02, 0x82, 0x01, 0x00}, {0x30, 0x82, 0x01, 0x04}},
        // SEQUENCE contents of 127, 128, 255 and 256 bytes.
        {125, {0x02, 0x7D}, {0x30, 0x7F}},
        {126, {0x02, 0x7E}, {0x30, 0x81, 0x80}},
        {252, {0x02, 0x81, 0xFC}, {0x30, 0x81, 0xFF}},
        {253, {0x02, 0x81, 0xFD}, {0x30, 0x82, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        Bytes digits(static_cast<std::size_t>(c.contents), 0x11);
        Bytes buffer(kMaxStoredKeySize);
        TLbKeyEncoder encoder(buffer.data(), kMaxStoredKeySize);
        encoder.AddInteger(digits.data(), c.contents);
        buffer.resize(static_cast<std::size_t>(encoder.Finish()));
        Bytes header = c.sequence;
        header.insert(header.end(), c.integer.begin(), c.integer.end());
        ASSERT_EQ(buffer.size(), header.size() + digits.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(header.size())), header);

        TLbKeyDecoder decoder(buffer.data(), static_cast<int32>(buffer.size()));
        ASSERT_TRUE(decoder.BeginSequence());
        const uint8* contents = nullptr;
        int32 count = 0;
        decoder.ReadInteger(contents, count);
        EXPECT_EQ(Bytes(contents, contents + count), digits);
        EXPECT_EQ(decoder.Remaining(), 0);
    }
}

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        const int64 n = TMemoryStream::Read(buffer, count);
        read += n;
        return n;
    }
    int64 read = 0;
};

TEST(LbAsymmetricKey, AnOversizedProtectedKeyIsRefusedBeforeAnyOfItIsDecrypted) {
    // The largest cipher text a stored key of 4097 bytes encrypts to is 4111 bytes.
    const int64 largest = (kMaxStoredKeySize / 8 + 2) * 8 - 1;
    TLbDSAPublicKey key(aks512);
    key.SetProtectionPhrase("phrase");
    TCountingStream oversized(Text(static_cast<std::size_t>(largest + 1), '\x5A'));
    ExpectThrowMessage<Exception>([&] { key.ReadFromStream(oversized); }, "Invalid Asymmetric Key");
    EXPECT_EQ(oversized.read, 0);
    // The largest whole number of blocks within the bound is decrypted (and then found to be no key);
    // one that is not whole blocks is refused before reading.
    TCountingStream fits(Text(static_cast<std::size_t>(largest / 8 * 8), '\x5A'));
    EXPECT_THROW(key.ReadFromStream(fits), Exception);
    EXPECT_GT(fits.read, 0);
}

} // namespace
