// The big-integer object, the random fill and the compositeness test (trial division by the 304
// primes 2 .. 2003, then Miller-Rabin with random bases).
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/LbUtils.h"
#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/LbRandom.h"
#include "platform/Secret.h"

namespace ruririvuda {

namespace {

constexpr int kSmallPrimeCount = 304;

constexpr std::array<uint16, kSmallPrimeCount> MakeSmallPrimes() {
    std::array<uint16, kSmallPrimeCount> primes{};
    int count = 0;
    for (uint16 c = 2; count < kSmallPrimeCount; ++c) {
        bool prime = true;
        for (int i = 0; i < count && primes[i] * primes[i] <= c; ++i)
            if (c % primes[i] == 0) prime = false;
        if (prime) primes[count++] = c;
    }
    return primes;
}

constexpr std::array<uint16, kSmallPrimeCount> kSmallPrimes = MakeSmallPrimes();
static_assert(kSmallPrimes[0] == 2 && kSmallPrimes[kSmallPrimeCount - 1] == 2003);

// |B| in a non-negative temporary; B is not touched (it may be the object itself).
struct TMagnitude : TNumTemp {
    explicit TMagnitude(const TLbNumberRec& b) : TNumTemp(std::max(b.Used, 1)) {
        const int32 n = b.Digits != nullptr ? std::max(0, std::min(b.Used, b.Capacity)) : 0;
        NumAppendBytes(r, 0, b.Digits, n);
    }
};

struct TCheckedMagnitude : TMagnitude {
    explicit TCheckedMagnitude(const TLbNumberRec& b) : TMagnitude(b) { NumCheck(r); }
};

void CopyBack(TLbNumberRec& target, const TLbNumberRec& source) {
    NumClear(target);
    NumAppendBytes(target, 0, source, source.Used);
    target.Positive = source.Positive;
}

} // namespace

// ---- Random fill and primality ----

void NumRandomFill(TLbNumberRec& rec, int32 n) {
    NumClear(rec);
    if (n <= 0) return;
    NumReserve(rec, n);
    TLbRandomGenerator generator;
    generator.FillBytes(rec.Digits, n);
    rec.Used = n;
}

bool NumTrialDivision(const TLbNumberRec& n) {
    TLbNumberRec view = n;
    NumTrim(view);
    // A prime p divides n with a quotient other than 0 or 1 exactly when n mod p = 0 and |n| is
    // neither 0 nor p; the same answer as dividing, at a fraction of the cost.
    const bool small = view.Used <= 2;
    const uint32 value =
        small ? uint32(view.Digits[0]) | (view.Used == 2 ? uint32(view.Digits[1]) << 8 : 0) : 0;
    for (const uint16 p : kSmallPrimes) {
        if (small && value == p && view.Positive != 0) return false; // n equals p: may be prime
        if (lbwords::RemainderSmall(view.Digits, view.Used, p) == 0 && !(small && (value == 0 || value == p)))
            return true;
    }
    return false;
}

bool NumMillerRabin(const TLbNumberRec& candidate, int32 rounds) {
    TMagnitude n(candidate); // the magnitude is tested
    NumCheck(n.r);
    // Below 4 there is no base 1 < a < n - 1 to draw: answer directly (0 and 1 are not prime).
    if (n.r.Used == 1 && n.r.Digits[0] < 4) return n.r.Digits[0] < 2;

    const int32 baseLength = n.r.Used / 2 + 1;
    TLbRandomGenerator generator;
    TSecretBytes buffer(static_cast<std::size_t>(baseLength));
    const int32 capacity = 2 * n.r.Used + 2;
    TNumTemp m(capacity), d(capacity), a(capacity), z(capacity), one(1);
    NumSetByte(one.r, 1, 1);

    NumSubtract(n.r, one.r, m.r);
    if (NumIsZero(m.r)) return true;
    int32 k = 0;
    while (!NumBitIsSet(m.r, k)) ++k;
    CopyBack(d.r, m.r);
    for (int32 i = 0; i < k; ++i) NumShiftRight(d.r, 1);

    for (int32 r = 1;; ++r) {
        do {
            generator.FillBytes(buffer.Data(), baseLength);
            NumClear(a.r);
            NumAppendBytes(a.r, 0, buffer.Data(), baseLength);
        } while (NumCompare(a.r, one.r) <= 0 || NumCompare(a.r, n.r) >= 0);

        NumPowerMod(a.r, d.r, n.r, z.r);
        for (int32 j = 0;; ++j) {
            if ((j == 0 && NumIsOne(z.r)) || NumCompare(z.r, m.r) == 0) break; // the round passes
            if (j > 0 && NumIsOne(z.r)) return true;
            if (j + 1 >= k) return true;
            NumMultiply(z.r, z.r);
            NumModulo(z.r, n.r);
        }
        if (r >= rounds) return false;
    }
}

// ---- TLbBigInt ----

TLbBigInt::TLbBigInt(int32 capacity) {
    NumInit(rec_, capacity);
}

TLbBigInt::~TLbBigInt() {
    NumRelease(rec_);
}

void TLbBigInt::AddValue(const TLbBigInt& b) {
    TCheckedMagnitude x(b.rec_);
    NumAdd(rec_, x.r);
}

void TLbBigInt::SubtractValue(const TLbBigInt& b) {
    NumCheck(rec_);
    TCheckedMagnitude x(b.rec_);
    NumSubtract(rec_, x.r);
}

void TLbBigInt::MultiplyBy(const TLbBigInt& b) {
    NumCheck(rec_);
    TCheckedMagnitude x(b.rec_);
    NumMultiply(rec_, x.r);
}

void TLbBigInt::DivideBy(const TLbBigInt& b) {
    NumCheck(rec_);
    TCheckedMagnitude x(b.rec_);
    TNumTemp quotient(std::max(rec_.Used, 1)), remainder(std::max(x.r.Used, 1));
    NumDivMod(rec_, x.r, quotient.r, remainder.r);
    CopyBack(rec_, quotient.r);
}

void TLbBigInt::ReduceModulo(const TLbBigInt& b) {
    NumCheck(rec_);
    TCheckedMagnitude x(b.rec_);
    NumModulo(rec_, x.r);
}

void TLbBigInt::AddSmall(uint8 value) {
    NumCheck(rec_);
    NumAddSmall(rec_, value);
}

void TLbBigInt::SubtractSmall(uint8 value) {
    NumCheck(rec_);
    NumSubtractSmall(rec_, value);
}

void TLbBigInt::Reset() {
    NumClear(rec_);
}

void TLbBigInt::Normalize() {
    NumCheck(rec_);
}

int TLbBigInt::CompareTo(const TLbBigInt& b) {
    NumCheck(rec_);
    TCheckedMagnitude x(b.rec_);
    return NumCompare(rec_, x.r);
}

bool TLbBigInt::IsZeroValue() {
    NumCheck(rec_);
    return NumIsZero(rec_);
}

bool TLbBigInt::TestComposite(int32 iterations) {
    NumCheck(rec_);
    if (NumTrialDivision(rec_)) return true;
    return NumMillerRabin(rec_, iterations);
}

void TLbBigInt::AssignFrom(const TLbBigInt& b) {
    if (&b == this) {
        rec_.Positive = 1;
        return;
    }
    NumClear(rec_);
    const int32 n = b.rec_.Digits != nullptr ? std::max(0, std::min(b.rec_.Used, b.rec_.Capacity)) : 0;
    NumAppendBytes(rec_, 0, b.rec_.Digits, n);
}

void TLbBigInt::AssignByte(uint8 value) {
    NumClear(rec_);
    NumAppendBytes(rec_, 0, &value, 1);
}

void TLbBigInt::AssignUInt32(uint32 value) {
    uint8 bytes[4];
    StoreLE32(bytes, value);
    NumClear(rec_);
    NumAppendBytes(rec_, 0, bytes, 4);
    SecureZero(bytes, sizeof bytes);
}

void TLbBigInt::AssignBytes(const void* buffer, int32 n) {
    NumClear(rec_);
    if (buffer != nullptr) NumAppendBytes(rec_, 0, buffer, n);
}

void TLbBigInt::FillRandom(int32 n) {
    NumRandomFill(rec_, n);
}

int32 TLbBigInt::ExportBytes(void* buffer, int32 max) const {
    const int32 count = std::max(0, std::min({rec_.Used, rec_.Capacity, max}));
    if (count > 0) std::memcpy(buffer, rec_.Digits, static_cast<std::size_t>(count));
    return count;
}

void TLbBigInt::ReverseByteOrder() {
    NumCheck(rec_);
    NumReverseBytes(rec_);
}

void TLbBigInt::ShiftRight(int32 bits) {
    NumCheck(rec_);
    NumShiftRight(rec_, bits);
}

void TLbBigInt::ShiftLeft(int32 bits) {
    NumCheck(rec_);
    NumShiftLeft(rec_, bits);
}

void TLbBigInt::XorWith(const TLbBigInt& b) {
    NumCheck(rec_);
    TMagnitude x(b.rec_);
    NumXor(rec_, x.r);
}

void TLbBigInt::OrWith(const TLbBigInt& b) {
    NumCheck(rec_);
    TMagnitude x(b.rec_);
    NumOr(rec_, x.r);
}

bool TLbBigInt::InvertModulo(const TLbBigInt& m) {
    TCheckedMagnitude modulus(m.rec_);
    TNumTemp result(std::max(modulus.r.Used, 1) + 1);
    const bool found = NumInverseMod(rec_, modulus.r, result.r);
    NumClear(rec_);
    if (found) NumAppendBytes(rec_, 0, result.r, result.r.Used);
    return found;
}

int32 TLbBigInt::ByteCount() const {
    return rec_.Used;
}

uint8* TLbBigInt::DigitBuffer() {
    return rec_.Digits;
}

const uint8* TLbBigInt::DigitBuffer() const {
    return rec_.Digits;
}

void TLbBigInt::RaisePowerMod(const TLbBigInt& e, const TLbBigInt& m) {
    TMagnitude exponent(e.rec_), modulus(m.rec_);
    NumPowerMod(rec_, exponent.r, modulus.r);
}

uint8 TLbBigInt::ByteAt(int32 place) {
    NumCheck(rec_);
    return NumByteAt(rec_, place);
}

Text TLbBigInt::ToHexText() const {
    const int32 n = rec_.Digits != nullptr ? std::max(0, std::min(rec_.Used, rec_.Capacity)) : 0;
    return BytesToHex(rec_.Digits, n);
}

} // namespace ruririvuda
