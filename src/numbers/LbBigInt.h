// Multi-precision integers of the asymmetric engine: the sign-and-magnitude record with byte digits and
// its arithmetic, and the big-integer object through which key, parameter and signature code works.
//
// Record contract (TLbNumberRec):
// - Value = (Positive ? +1 : -1) * sum Digits[i] * 256^i for 0 <= i < Used. Bytes are least
//   significant first; the byte accessors count 1-based places (place 1 = Digits[0]).
// - Every byte from Used to Capacity - 1 is zero. Several operations read one byte past Used.
// - Normal form: the top byte is non-zero, except zero, which is one zero byte (Used = 1). Arithmetic
//   leaves results in normal form; a value loaded from a buffer keeps its length until trimmed.
// - A zero may carry either sign; comparisons treat both zeros as equal.
// - The record owns its buffer; buffers are wiped before they are freed, so private numbers and the
//   temporaries computed from them leave nothing behind.
// - Read-only operands (const) are never modified; operations that trim an operand trim a view.
// - Output records must be initialised; the three-operand forms clear them first. An output may be
//   the same record as an input.
// Not constant-time: every operation here takes steps that follow its operands' lengths and digits
// (trimming, zero skips, division estimates, one step per exponent bit), on the words and on the byte
// loops alike. They are for public numbers; computations on secret numbers use LbBigIntConstTime.h.
// Errors are raised as Exception with the engine's message texts ("Buffer not assigned", "No Number",
// "Subtraction error", "Division by zero", "Factor is zero", "Quotient process error"). An exception
// leaves the inputs unchanged; an output record may hold a partial result.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

struct TLbNumberRec {
    uint8 Positive; // 1: not negative, 0: negative
    int32 Used;     // digit bytes forming the value; 0: no value given yet
    int32 Capacity; // bytes allocated for Digits
    uint8* Digits;  // least significant byte first
};

inline constexpr int32 LbDefaultNumberCapacity = 64;

// ---- Allocation, trimming, byte access ----

// Zeroes the record, allocates capacity zero bytes (64 when capacity <= 0); Positive = 1, Used = 0.
void NumInit(TLbNumberRec& rec, int32 capacity = LbDefaultNumberCapacity);
// Wipes and frees the buffer (if any) and zeroes the record.
void NumRelease(TLbNumberRec& rec);

// A temporary record, released (and wiped) on every path.
struct TNumTemp {
    TLbNumberRec r;
    explicit TNumTemp(int32 capacity = LbDefaultNumberCapacity) { NumInit(r, capacity); }
    ~TNumTemp() { NumRelease(r); }
    TNumTemp(const TNumTemp&) = delete;
    TNumTemp& operator=(const TNumTemp&) = delete;
};
// Positive = 1, Used = 0, all Capacity bytes zero.
void NumClear(TLbNumberRec& rec);
// n < Used: nothing. Otherwise exactly n zero bytes with the Used bytes copied over; Capacity = n.
void NumReserve(TLbNumberRec& rec, int32 n);
// Drops high zero bytes; zero stays one zero byte. "Buffer not assigned" without a buffer.
void NumTrim(TLbNumberRec& rec);
// "Buffer not assigned" without a buffer, "No Number" with Used = 0; then trims.
void NumCheck(TLbNumberRec& rec);
// Digits[place - 1], or 0 when place is outside 1 .. Used.
uint8 NumByteAt(const TLbNumberRec& rec, int32 place);
// Bit (bit mod 8) of the byte at place (bit div 8) + 1; false beyond Used.
bool NumBitIsSet(const TLbNumberRec& rec, int32 bit);
// place 0: store at index Used, Used + 1. place >= 1: store at place - 1, Used raised to place. Grows
// the buffer as needed.
void NumSetByte(TLbNumberRec& rec, int32 place, uint8 value);
// Copies count bytes: place 0 after the last used byte (Used += count); place >= 1 to indices
// place - 1 .. place + count - 2 (Used raised to place + count - 1). Grows as needed.
void NumAppendBytes(TLbNumberRec& rec, int32 place, const void* source, int32 count);
// As above with another record's digit bytes as the source (bytes past its buffer read as 0); "Buffer
// not assigned" when rec has no buffer.
void NumAppendBytes(TLbNumberRec& rec, int32 place, const TLbNumberRec& source, int32 count);
// Zeroes dest's buffer, grows it to count if needed, copies count digit bytes of src and raises dest's
// Used to count; dest's sign stays.
void NumCopyMagnitude(TLbNumberRec& dest, const TLbNumberRec& src, int32 count);

// ---- Comparison and tests ----

int NumCompare(const TLbNumberRec& a, const TLbNumberRec& b);          // signed: -1, 0, 1
int NumCompareMagnitude(const TLbNumberRec& a, const TLbNumberRec& b); // |a| against |b|
bool NumIsZero(const TLbNumberRec& rec);                               // any sign
bool NumIsOne(const TLbNumberRec& rec);                                // |rec| = 1
bool NumIsOdd(const TLbNumberRec& rec);
bool NumIsEven(const TLbNumberRec& rec);

// ---- Shifts, bitwise, byte order ----

// Shift the magnitude in place; bits < 1 changes nothing and checks nothing. The sign stays.
void NumShiftRight(TLbNumberRec& rec, int32 bits);
void NumShiftLeft(TLbNumberRec& rec, int32 bits);
// Bytewise OR / XOR of the magnitudes (views checked); non-negative, Used = the larger Used, not
// trimmed. The two-operand forms work in place on a.
void NumOr(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumOr(TLbNumberRec& a, const TLbNumberRec& b);
void NumXor(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumXor(TLbNumberRec& a, const TLbNumberRec& b);
// dest takes src's sign and its Used bytes in reverse order; nothing is trimmed.
void NumReverseBytes(const TLbNumberRec& src, TLbNumberRec& dest);
void NumReverseBytes(TLbNumberRec& rec);

// ---- Addition and subtraction ----

// |a| + |b| and |a| - |b| (requires |a| >= |b|, else "Subtraction error") appended to a cleared dest.
void NumAddMagnitudes(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumSubtractMagnitudes(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
// Signed; a zero sum is +0.
void NumAdd(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumAdd(TLbNumberRec& a, const TLbNumberRec& b);
void NumSubtract(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumSubtract(TLbNumberRec& a, const TLbNumberRec& b);
void NumAddSmall(const TLbNumberRec& a, uint8 value, TLbNumberRec& dest);
void NumAddSmall(TLbNumberRec& a, uint8 value);
void NumSubtractSmall(const TLbNumberRec& a, uint8 value, TLbNumberRec& dest);
void NumSubtractSmall(TLbNumberRec& a, uint8 value);

// ---- Multiplication, division, modular arithmetic ----

// Signed product, trimmed; operands of different signs give a negative sign, also for a zero product.
void NumMultiply(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumMultiply(TLbNumberRec& a, const TLbNumberRec& b);
// a * m with a's sign, trimmed.
void NumMultiplyByByte(const TLbNumberRec& a, uint8 m, TLbNumberRec& dest);
void NumMultiplyByByte(TLbNumberRec& a, uint8 m);
// Truncated quotient (negative sign when the operands' signs differ, also for a zero quotient) and the
// non-negative remainder |a| mod |b|; both trimmed. "No Number" for an operand without digits,
// "Division by zero" for a zero divisor. quotient and remainder must be different records.
void NumDivMod(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& quotient, TLbNumberRec& remainder);
// |a| mod |b|, never negative.
void NumModulo(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest);
void NumModulo(TLbNumberRec& a, const TLbNumberRec& b);
// |base|^|exponent| mod |modulus|, never negative; a zero exponent gives 1 (unreduced) for every
// modulus. A zero modulus (with a non-zero exponent) fails with "Division by zero".
void NumPowerMod(const TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus,
                 TLbNumberRec& dest);
void NumPowerMod(TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus);
// a^-1 mod m into dest and true; false (dest left without digits) when gcd(a, m) != 1. Contract: m
// odd and > 1, 0 <= a < m; outside it the answer is still a value below m or false, never a fault.
bool NumInverseMod(const TLbNumberRec& a, const TLbNumberRec& m, TLbNumberRec& dest);
// (|b1|^|e1| mod |m|) * (|b2|^|e2| mod |m|) mod |m|, never negative: the value and errors of two
// NumPowerMod, a NumMultiply and a NumModulo. On the word path an odd modulus above one takes both
// powers in one pass of shared squarings whose steps follow the exponents' digits, so the exponents
// are meant to be public (signature verification). dest may be one of the inputs.
void NumDualPowerMod(const TLbNumberRec& b1, const TLbNumberRec& e1, const TLbNumberRec& b2,
                     const TLbNumberRec& e2, const TLbNumberRec& modulus, TLbNumberRec& dest);

// ---- Random fill and primality ----

// Clears rec, then n random bytes (TLbRandomGenerator); Used = n, non-negative, not trimmed.
void NumRandomFill(TLbNumberRec& rec, int32 n);
// Trial division by the 304 primes 2 .. 2003: true when a prime divides n and n is not that prime.
bool NumTrialDivision(const TLbNumberRec& n);
// Miller-Rabin with random bases of Used(n) div 2 + 1 bytes; at least one round. True: composite.
bool NumMillerRabin(const TLbNumberRec& n, int32 rounds);

// Which inner loops multiply, divide and exponentiate: "words" (64-bit words, Montgomery powers for
// odd moduli) or "bytes" (the base-256 schoolbook loops). SetFastPathsAllowed(false) selects bytes.
const char* NumProvider();

// ---- The big-integer object ----

// Owns one record. The other operand B of a method contributes its magnitude only: its digits are
// copied into a non-negative temporary, so B's sign never matters and B is not modified (B may be the
// object itself). "Checked" methods first apply NumCheck to the object's record.
class TLbBigInt {
public:
    explicit TLbBigInt(int32 capacity = LbDefaultNumberCapacity);
    ~TLbBigInt();
    TLbBigInt(const TLbBigInt&) = delete;
    TLbBigInt& operator=(const TLbBigInt&) = delete;

    void AddValue(const TLbBigInt& b);      // self + |B| (B's view checked)
    void SubtractValue(const TLbBigInt& b); // checked; self - |B|, may become negative
    void MultiplyBy(const TLbBigInt& b);    // checked; self * |B|
    void DivideBy(const TLbBigInt& b);      // checked; truncated quotient by |B|
    void ReduceModulo(const TLbBigInt& b);  // checked; |self| mod |B|, never negative
    void AddSmall(uint8 value);             // checked
    void SubtractSmall(uint8 value);        // checked
    void Reset();                           // +0 without digits
    void Normalize();                       // checked: validates and trims
    int CompareTo(const TLbBigInt& b);      // checked; NumCompare(self, |B|)
    bool IsZeroValue();                     // checked
    bool TestComposite(int32 iterations);   // checked; trial division, then Miller-Rabin
    void AssignFrom(const TLbBigInt& b);    // self := |B|, B's Used bytes as they stand
    void AssignByte(uint8 value);
    void AssignUInt32(uint32 value);                  // 4 bytes, not trimmed
    void AssignBytes(const void* buffer, int32 n);    // n bytes, buffer[0] least significant, not trimmed
    void FillRandom(int32 n);                         // n random bytes, not trimmed
    int32 ExportBytes(void* buffer, int32 max) const; // min(Used, max) low bytes; answers the count
    void ReverseByteOrder();                          // checked (trimmed first), then reversed in place
    void ShiftRight(int32 bits);                      // checked
    void ShiftLeft(int32 bits);                       // checked
    void XorWith(const TLbBigInt& b);                 // checked; non-negative, not trimmed
    void OrWith(const TLbBigInt& b);                  // checked; non-negative, not trimmed
    bool InvertModulo(const TLbBigInt& m);            // self^-1 mod |M|; on false self has no digits
    int32 ByteCount() const;                          // Used
    uint8* DigitBuffer();
    const uint8* DigitBuffer() const;
    void RaisePowerMod(const TLbBigInt& e, const TLbBigInt& m); // |self|^|E| mod |M|
    uint8 ByteAt(int32 place);                                  // checked; NumByteAt
    // Two uppercase hex digits per digit byte, least significant byte first; empty without digits.
    Text ToHexText() const;

    bool IsNegative() const { return rec_.Positive == 0; }
    TLbNumberRec& Record() { return rec_; }
    const TLbNumberRec& Record() const { return rec_; }

private:
    TLbNumberRec rec_;
};

} // namespace ruririvuda
