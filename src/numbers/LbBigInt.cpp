// The number record: allocation, byte access, comparison, addition, shifts, bitwise operations,
// multiplication, division and modular arithmetic. Each operation's visible result (value, sign, Used,
// errors) is the base-256 schoolbook one; the general multiply, divide and power loops also exist on
// words (LbBigIntWords.cpp) and are chosen at run time.
#include "numbers/LbBigInt.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/LbConst.h"
#include "numbers/LbBigIntWords.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

namespace ruririvuda {

namespace {

// Buffers hold one hidden zero byte past Capacity, so the "one byte beyond Used" reads of the long
// division and the multiplication stay inside the allocation even when Used = Capacity.
uint8* AllocateDigits(int32 capacity) {
    // The empty parentheses zero the buffer. Arithmetic counts on this, because bytes that were
    // not written yet are read as high zeros.
    return new uint8[static_cast<std::size_t>(capacity) + 1]();
}

// The wipe derives the allocation's size from Capacity, so Capacity may change only together with
// Digits.
void FreeDigits(uint8* digits, int32 capacity) {
    if (digits == nullptr) return;
    SecureZero(digits, static_cast<std::size_t>(capacity) + 1);
    delete[] digits;
}

// The bytes that may be read: never more than the buffer holds.
int32 Readable(const TLbNumberRec& rec) {
    if (rec.Digits == nullptr) return 0;
    return std::max(0, std::min(rec.Used, rec.Capacity));
}

// Lets a loop over two numbers of different length run to the longer one, since the missing high
// bytes of the shorter read as 0.
uint8 ByteOr0(const TLbNumberRec& rec, int32 index) {
    return index >= 0 && index < Readable(rec) ? rec.Digits[index] : 0;
}

// Makes index i storable.
void EnsureIndex(TLbNumberRec& rec, int32 index) {
    // Growth gives exactly index + 1 bytes and moves the buffer, so pointers into Digits taken
    // earlier are stale afterwards. Loops that know their top index reserve it first and so copy
    // at most once.
    if (rec.Digits == nullptr || rec.Capacity <= index) NumReserve(rec, index + 1);
}

// A trimmed view of a read-only record: same buffer, Used without high zero bytes.
TLbNumberRec TrimmedView(const TLbNumberRec& rec) {
    // The copy shares Digits with rec, so it holds only until rec grows or is released. The
    // trimming changes Used in the view alone.
    TLbNumberRec view = rec;
    NumTrim(view);
    return view;
}

// Unlike TrimmedView, this raises NoNumber for a record with Used = 0 instead of taking it for
// zero.
TLbNumberRec CheckedView(const TLbNumberRec& rec) {
    TLbNumberRec view = rec;
    NumCheck(view);
    return view;
}

// The in-place pattern: clear the target, take the temporary's sign and Used, grow the target to the
// temporary's capacity if smaller, copy the digits.
void TakeResult(TLbNumberRec& target, const TLbNumberRec& temp) {
    // The clear must come first: it removes bytes of a longer old value, and it sets Used to 0,
    // without which NumReserve could ignore the request.
    NumClear(target);
    target.Positive = temp.Positive;
    if (target.Digits == nullptr || target.Capacity < temp.Capacity) NumReserve(target, temp.Capacity);
    const int32 n = Readable(temp);
    if (n > 0) std::memcpy(target.Digits, temp.Digits, static_cast<std::size_t>(n));
    target.Used = n;
}

// Runs op(dest') with dest' = dest, or through a temporary when dest is one of the inputs.
template <class Op>
void IntoDest(TLbNumberRec& dest, bool aliased, int32 capacity, Op op) {
    // With a temporary, an error raised by op leaves dest as it was. Without one, op works on dest
    // directly and an error can leave it cleared or half written.
    if (!aliased) {
        op(dest);
        return;
    }
    TNumTemp temp(capacity);
    op(temp.r);
    TakeResult(dest, temp.r);
}

// The number zero is one used zero byte with a positive sign. A record that is merely cleared has
// Used = 0, which NumCheck rejects.
void SetZero(TLbNumberRec& rec) {
    NumClear(rec);
    EnsureIndex(rec, 0);
    rec.Used = 1;
}

// Copies the magnitude only: the clear leaves the sign positive, so callers that need src's sign
// set it afterwards. dest must not be src, whose digits the clear would wipe.
void CopyDigits(TLbNumberRec& dest, const TLbNumberRec& src) {
    NumClear(dest);
    NumAppendBytes(dest, 0, src, Readable(src));
}

bool WordPath() {
    return FastPathsAllowed();
}

} // namespace

// ---- Allocation, trimming, byte access ----

void NumInit(TLbNumberRec& rec, int32 capacity) {
    // The old contents are overwritten without being freed, so a record that owns a buffer has to
    // go through NumRelease first.
    rec = TLbNumberRec{};
    rec.Capacity = capacity > 0 ? capacity : LbDefaultNumberCapacity;
    rec.Positive = 1;
    rec.Used = 0;
    rec.Digits = AllocateDigits(rec.Capacity);
}

void NumRelease(TLbNumberRec& rec) {
    FreeDigits(rec.Digits, rec.Capacity);
    rec = TLbNumberRec{};
}

// Keeps the buffer and its capacity, so the record can be refilled without an allocation. The
// hidden byte past Capacity is zeroed as well, because reads one byte beyond Used rely on it.
void NumClear(TLbNumberRec& rec) {
    rec.Positive = 1;
    rec.Used = 0;
    if (rec.Digits != nullptr) std::memset(rec.Digits, 0, static_cast<std::size_t>(rec.Capacity) + 1);
}

// A request below Used is ignored, but any other n reallocates to exactly n bytes, even downwards:
// with Used = 3 and Capacity = 50, n = 10 leaves a 10-byte buffer.
void NumReserve(TLbNumberRec& rec, int32 n) {
    if (n < rec.Used) return;
    uint8* grown = AllocateDigits(n);
    // Only the bytes counted by Used move to the new buffer. A digit stored without raising Used
    // is lost at the next growth.
    const int32 keep = std::min(Readable(rec), n);
    if (keep > 0) std::memcpy(grown, rec.Digits, static_cast<std::size_t>(keep));
    FreeDigits(rec.Digits, rec.Capacity);
    rec.Digits = grown;
    rec.Capacity = n;
}

void NumTrim(TLbNumberRec& rec) {
    if (rec.Digits == nullptr) RaiseLbError(TLbMessage::BufferNotAssigned);
    // Digits run from the least significant up, so high zeros sit at the end: 07 01 00 00 is
    // trimmed to Used = 2 and still means 7 + 256 = 263.
    int32 used = Readable(rec);
    while (used > 0 && rec.Digits[used - 1] == 0) --used;
    rec.Used = used > 0 ? used : 1; // zero is one zero byte (the hidden byte makes index 0 exist)
}

void NumCheck(TLbNumberRec& rec) {
    if (rec.Digits == nullptr) RaiseLbError(TLbMessage::BufferNotAssigned);
    // Has to come before the trim, which would turn an empty record into a valid zero and hide the
    // missing number.
    if (rec.Used == 0) RaiseLbError(TLbMessage::NoNumber);
    NumTrim(rec);
}

// Places count from 1 at the least significant byte. Place 0, which means "append" when writing,
// reads as 0 here.
uint8 NumByteAt(const TLbNumberRec& rec, int32 place) {
    return place >= 1 ? ByteOr0(rec, place - 1) : 0;
}

// Bits count from 0 at the low end, so bit 10 is bit 2 of place 2. Bits above the number read as
// clear.
bool NumBitIsSet(const TLbNumberRec& rec, int32 bit) {
    if (bit < 0) return false;
    return ((NumByteAt(rec, bit / 8 + 1) >> (bit % 8)) & 1) != 0;
}

void NumSetByte(TLbNumberRec& rec, int32 place, uint8 value) {
    if (place < 0) return;
    // Place 0 means the byte just above the current top: with Used = 3 it is index 3, and Used
    // becomes 4.
    const int32 index = place == 0 ? std::max(rec.Used, 0) : place - 1;
    EnsureIndex(rec, index);
    rec.Digits[index] = value;
    rec.Used = std::max(rec.Used, index + 1);
}

// Place 4 with count 2 fills indexes 3 and 4 and raises Used to at least 5. A null source writes
// nothing and only extends Used over what the buffer holds. The growth can free the old buffer
// before the copy, so source must not point into rec's own digits.
void NumAppendBytes(TLbNumberRec& rec, int32 place, const void* source, int32 count) {
    if (place < 0 || count <= 0) return;
    const int32 start = place == 0 ? std::max(rec.Used, 0) : place - 1;
    EnsureIndex(rec, start + count - 1);
    if (source != nullptr) std::memcpy(rec.Digits + start, source, static_cast<std::size_t>(count));
    rec.Used = std::max(rec.Used, start + count);
}

void NumAppendBytes(TLbNumberRec& rec, int32 place, const TLbNumberRec& source, int32 count) {
    if (rec.Digits == nullptr) RaiseLbError(TLbMessage::BufferNotAssigned);
    if (place < 0 || count <= 0) return;
    // Copy the readable part of the source first: rec may be the source and may move when it grows.
    const int32 available = std::min(count, source.Digits != nullptr ? std::max(source.Capacity, 0) : 0);
    TSecretBytes bytes(static_cast<std::size_t>(count));
    // The limit is the source's capacity, not its Used, so a count above Used also takes the
    // buffer bytes that follow the number.
    if (available > 0) std::memcpy(bytes.Data(), source.Digits, static_cast<std::size_t>(available));
    NumAppendBytes(rec, place, bytes.Data(), count);
}

void NumCopyMagnitude(TLbNumberRec& dest, const TLbNumberRec& src, int32 count) {
    // Zeroing dest below would destroy src when they are one record, so the digits are first set
    // aside in a temporary.
    if (&dest == &src) {
        TNumTemp copy(std::max(src.Capacity, 1));
        CopyDigits(copy.r, src);
        NumCopyMagnitude(dest, copy.r, count);
        return;
    }
    if (dest.Digits != nullptr) std::memset(dest.Digits, 0, static_cast<std::size_t>(dest.Capacity) + 1);
    if (count <= 0) return;
    if (dest.Digits == nullptr || dest.Capacity < count) NumReserve(dest, count);
    const int32 available = std::min(count, src.Digits != nullptr ? std::max(src.Capacity, 0) : 0);
    if (available > 0) std::memcpy(dest.Digits, src.Digits, static_cast<std::size_t>(available));
    // Neither the sign nor a larger old Used is reset. The buffer was zeroed, so the surplus
    // places are high zeros that a later NumTrim drops. The shifts rely on this to keep their
    // operand's sign.
    dest.Used = std::max(dest.Used, count);
}

// ---- Comparison and tests ----

int NumCompareMagnitude(const TLbNumberRec& a, const TLbNumberRec& b) {
    const TLbNumberRec x = TrimmedView(a), y = TrimmedView(b);
    // Without high zeros the longer number is the larger one: 00 01 (256) beats FF (255).
    // Untrimmed lengths would make this test wrong.
    if (x.Used != y.Used) return x.Used > y.Used ? 1 : -1;
    for (int32 i = x.Used - 1; i >= 0; --i)
        if (x.Digits[i] != y.Digits[i]) return x.Digits[i] > y.Digits[i] ? 1 : -1;
    return 0;
}

int NumCompare(const TLbNumberRec& a, const TLbNumberRec& b) {
    // Zero can carry either sign, for example after multiplying it by a negative number, so zeros
    // are matched before the signs are compared.
    if (NumIsZero(a) && NumIsZero(b)) return 0;
    if (a.Positive != b.Positive) return a.Positive != 0 ? 1 : -1;
    const int m = NumCompareMagnitude(a, b);
    // Between two negative numbers the larger magnitude is the smaller value: for -5 and -3 the
    // magnitudes give 1 and the answer is -1.
    return a.Positive != 0 ? m : -m;
}

bool NumIsZero(const TLbNumberRec& rec) {
    const TLbNumberRec view = TrimmedView(rec);
    return view.Used == 1 && view.Digits[0] == 0;
}

// Looks at the magnitude only, so -1 counts as one too. Callers that take a shortcut on it have to
// settle the sign themselves.
bool NumIsOne(const TLbNumberRec& rec) {
    const TLbNumberRec view = TrimmedView(rec);
    return view.Used == 1 && view.Digits[0] == 1;
}

// Reads just the lowest byte, without trimming or checking; an empty record therefore counts as
// even and raises nothing.
bool NumIsOdd(const TLbNumberRec& rec) {
    return (NumByteAt(rec, 1) & 1) != 0;
}

bool NumIsEven(const TLbNumberRec& rec) {
    return !NumIsOdd(rec);
}

// ---- Shifts, bitwise, byte order ----

void NumShiftRight(TLbNumberRec& rec, int32 bits) {
    if (bits < 1) return;
    NumCheck(rec);
    const int32 bytes = bits / 8, shift = bits % 8;
    // When bytes equals Used this test does not catch it: the loop then copies nothing,
    // NumCopyMagnitude only zeroes the buffer, and the trim leaves one zero byte.
    if (bytes > rec.Used) {
        SetZero(rec);
        return;
    }
    TNumTemp out(std::max(rec.Used - bytes, 1));
    uint8 carry = 0;
    // Goes from the top down so that the bits shifted out of one byte enter the next lower one.
    // For 0x0103 shifted by 1, the top byte gives 00 with carry 80, and the low byte gives 01 |
    // 80, hence 0x0081.
    for (int32 i = rec.Used - 1; i >= bytes; --i) {
        const uint8 b = rec.Digits[i];
        out.r.Digits[i - bytes] = static_cast<uint8>((b >> shift) | carry);
        carry = shift == 0 ? uint8(0) : static_cast<uint8>(b << (8 - shift));
    }
    out.r.Used = rec.Used - bytes;
    NumCopyMagnitude(rec, out.r, out.r.Used); // keeps the larger Used; the trim below settles it
    NumTrim(rec);
}

void NumShiftLeft(TLbNumberRec& rec, int32 bits) {
    if (bits < 1) return;
    NumCheck(rec);
    const int32 bytes = bits / 8, shift = bits % 8;
    // One byte more than the whole-byte shift needs, for the bits pushed out of the top. 0x81
    // shifted by 9 moves up one byte and one bit and becomes 0x010200, three bytes from one.
    const int32 used = rec.Used + bytes + 1;
    TNumTemp out(used);
    uint8 carry = 0;
    for (int32 i = 0; i < rec.Used; ++i) {
        const uint8 b = rec.Digits[i];
        out.r.Digits[i + bytes] = static_cast<uint8>((b << shift) | carry);
        // With shift = 0 this is b >> 8, which is 0 because b is widened to int first, so
        // whole-byte shifts need no case of their own.
        carry = static_cast<uint8>(b >> (8 - shift));
    }
    out.r.Digits[rec.Used + bytes] = carry;
    out.r.Used = used;
    NumCopyMagnitude(rec, out.r, used);
    NumTrim(rec);
}

namespace {
// Combines two magnitudes byte by byte, with the shorter one filled up with zeros, and gives a
// positive result. Used stays at the longer length without a trim, so the XOR of two equal 4-byte
// numbers is four zero bytes. The operands are checked before dest is touched.
template <class Combine>
void Bytewise(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest, Combine combine) {
    const TLbNumberRec x = CheckedView(a), y = CheckedView(b);
    const int32 n = std::max(x.Used, y.Used);
    IntoDest(dest, &dest == &a || &dest == &b, n + 1, [&](TLbNumberRec& out) {
        NumClear(out);
        NumSetByte(out, 1, 0);
        EnsureIndex(out, n - 1);
        for (int32 i = 0; i < n; ++i) out.Digits[i] = combine(ByteOr0(x, i), ByteOr0(y, i));
        out.Used = n;
        out.Positive = 1;
    });
}
} // namespace

void NumOr(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    Bytewise(a, b, dest, [](uint8 p, uint8 q) { return static_cast<uint8>(p | q); });
}

void NumOr(TLbNumberRec& a, const TLbNumberRec& b) {
    NumOr(a, b, a);
}

void NumXor(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    Bytewise(a, b, dest, [](uint8 p, uint8 q) { return static_cast<uint8>(p ^ q); });
}

void NumXor(TLbNumberRec& a, const TLbNumberRec& b) {
    NumXor(a, b, a);
}

// Reverses the bytes counted by Used, high zeros included, and does not trim. The bytes 01 02 00
// (513) become 00 02 01 (66048), while the same number held in two bytes would become 02 01 (258).
void NumReverseBytes(const TLbNumberRec& src, TLbNumberRec& dest) {
    IntoDest(dest, &dest == &src, std::max(src.Capacity, 1), [&](TLbNumberRec& out) {
        const int32 n = Readable(src);
        NumClear(out);
        out.Positive = src.Positive;
        if (n > 0) EnsureIndex(out, n - 1);
        for (int32 j = 0; j < n; ++j) out.Digits[j] = src.Digits[n - 1 - j];
        out.Used = n;
    });
}

void NumReverseBytes(TLbNumberRec& rec) {
    NumReverseBytes(rec, rec);
}

// ---- Addition and subtraction ----

void NumAddMagnitudes(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    IntoDest(dest, &dest == &a || &dest == &b, std::max(a.Used, b.Used) + 1, [&](TLbNumberRec& out) {
        const bool aZero = NumIsZero(a);
        const bool bZero = NumIsZero(b);
        NumClear(out);
        if (aZero || bZero) {
            CopyDigits(out, aZero ? b : a);
            return;
        }
        const int32 n = std::max(Readable(a), Readable(b));
        // Index n is reserved for the last carry before the loop starts. The loop writes digits
        // without raising Used, so a growth in the middle would lose them.
        EnsureIndex(out, n);
        uint32 carry = 0;
        for (int32 i = 0; i < n; ++i) {
            const uint32 sum = uint32(ByteOr0(a, i)) + ByteOr0(b, i) + carry;
            out.Digits[i] = static_cast<uint8>(sum);
            carry = sum >> 8;
        }
        out.Digits[n] = static_cast<uint8>(carry);
        out.Used = n + 1;
        NumTrim(out);
    });
}

// Expects a's magnitude to be at least b's. NumAdd compares first and passes the larger one in
// front.
void NumSubtractMagnitudes(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    IntoDest(dest, &dest == &a || &dest == &b, std::max(a.Used, b.Used) + 1, [&](TLbNumberRec& out) {
        const bool aZero = NumIsZero(a);
        const bool bZero = NumIsZero(b);
        NumClear(out);
        if (aZero || bZero) {
            CopyDigits(out, aZero ? b : a);
            return;
        }
        // The walk covers b's bytes too, so a larger b always leaves a borrow and is reported.
        const int32 n = std::max(Readable(a), Readable(b));
        EnsureIndex(out, n - 1);
        int borrow = 0;
        for (int32 i = 0; i < n; ++i) {
            // For 0x0100 minus 0x01, the low byte gives -1, stored as FF with a borrow, and the
            // high byte gives 1 - 0 - 1 = 0; the trim then leaves the single byte FF.
            int d = int(ByteOr0(a, i)) - int(ByteOr0(b, i)) - borrow;
            borrow = d < 0 ? 1 : 0;
            if (d < 0) d += 256;
            out.Digits[i] = static_cast<uint8>(d);
        }
        out.Used = n;
        if (borrow != 0) RaiseLbError(TLbMessage::SubtractionError);
        NumTrim(out);
    });
}

// Equal signs add the magnitudes and keep the sign. Otherwise the smaller magnitude is taken from
// the larger, whose sign wins: 5 + (-8) computes 8 - 5 and becomes -3. The sign is set after the
// magnitude call, because that call resets it to positive.
void NumAdd(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    IntoDest(dest, &dest == &a || &dest == &b, std::max(a.Used, b.Used) + 1, [&](TLbNumberRec& out) {
        if (a.Positive == b.Positive) {
            NumAddMagnitudes(a, b, out);
            out.Positive = a.Positive;
            return;
        }
        const int m = NumCompareMagnitude(a, b);
        if (m == 0) {
            SetZero(out);
        } else if (m > 0) {
            NumSubtractMagnitudes(a, b, out);
            out.Positive = a.Positive;
        } else {
            NumSubtractMagnitudes(b, a, out);
            out.Positive = b.Positive;
        }
    });
}

// The sum is finished in a temporary before a is touched, so a and b may be the same record.
void NumAdd(TLbNumberRec& a, const TLbNumberRec& b) {
    TNumTemp temp(std::max(a.Used, b.Used) + 1);
    NumAdd(a, b, temp.r);
    TakeResult(a, temp.r);
}

void NumSubtract(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    TLbNumberRec negated = b; // a view sharing b's digits
    negated.Positive = b.Positive != 0 ? 0 : 1;
    // Aliasing has to be tested here against the real b. NumAdd sees the address of the negated
    // view, so it would not notice that dest and b share their digits and would clear them before
    // reading.
    IntoDest(dest, &dest == &a || &dest == &b, std::max(a.Used, b.Used) + 1,
             [&](TLbNumberRec& out) { NumAdd(a, negated, out); });
}

void NumSubtract(TLbNumberRec& a, const TLbNumberRec& b) {
    TNumTemp temp(std::max(a.Used, b.Used) + 1);
    NumSubtract(a, b, temp.r);
    TakeResult(a, temp.r);
}

// The byte becomes a positive one-byte record, so the usual sign rules apply: -3 plus 5 gives 2.
void NumAddSmall(const TLbNumberRec& a, uint8 value, TLbNumberRec& dest) {
    TNumTemp small(a.Used);
    NumSetByte(small.r, 1, value);
    NumAdd(a, small.r, dest);
}

void NumAddSmall(TLbNumberRec& a, uint8 value) {
    TNumTemp small(a.Used);
    NumSetByte(small.r, 1, value);
    NumAdd(a, small.r);
}

// Going below zero is no error, since the signed subtraction is used: 3 minus 5 gives -2.
void NumSubtractSmall(const TLbNumberRec& a, uint8 value, TLbNumberRec& dest) {
    TNumTemp small(a.Used);
    NumSetByte(small.r, 1, value);
    NumSubtract(a, small.r, dest);
}

void NumSubtractSmall(TLbNumberRec& a, uint8 value) {
    TNumTemp small(a.Used);
    NumSetByte(small.r, 1, value);
    NumSubtract(a, small.r);
}

// ---- Multiplication ----

namespace {

// Grows the product's buffer the way the byte loop would: in steps of 100 bytes past the index that
// first did not fit.
void GrowForProduct(TLbNumberRec& dest, int32 needed) {
    // The steps start from the present capacity, or from 0 without a buffer: 50 bytes with 120
    // needed become 150.
    if (dest.Digits != nullptr && dest.Capacity >= needed) return;
    int32 capacity = dest.Digits != nullptr ? dest.Capacity : 0;
    while (capacity < needed) capacity += 100;
    NumReserve(dest, capacity);
}

// Adds one shifted row for each byte of b into dest, which must therefore be cleared and must not
// be a or b.
void MultiplyBytes(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    const int32 na = Readable(a), nb = Readable(b);
    for (int32 i = 0; i < nb; ++i) {
        const uint32 bi = b.Digits[i];
        if (bi == 0) continue;
        uint32 carry = 0;
        for (int32 j = 0; j < na; ++j) {
            const int32 k = i + j;
            if (dest.Capacity <= k) NumReserve(dest, k + 100);
            // Cannot overflow, and the carry stays within a byte: the largest value is 255 * 255 +
            // 255 + 255 = 65535.
            const uint32 t = uint32(a.Digits[j]) * bi + ByteOr0(dest, k) + carry;
            dest.Digits[k] = static_cast<uint8>(t);
            dest.Used = std::max(dest.Used, k + 1); // so a growth further on keeps this byte
            carry = t >> 8;
        }
        const int32 top = na + i;
        if (dest.Capacity <= top) NumReserve(dest, top + 100);
        // Stored rather than added, because earlier rows reached at most index na + i - 1 and this
        // place is still 0.
        dest.Digits[top] = static_cast<uint8>(carry);
        dest.Used = std::max(dest.Used, top + 1);
    }
}

void MultiplyWords(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    const TLbNumberRec x = TrimmedView(a), y = TrimmedView(b);
    // A product has at most as many bytes as both factors together, so 2 and 3 bytes need 5. A top
    // byte that stays 0 is trimmed by NumMultiply.
    const int32 n = x.Used + y.Used;
    GrowForProduct(dest, n);
    lbwords::MultiplyMagnitudes(x.Digits, x.Used, y.Digits, y.Used, dest.Digits);
    dest.Used = n;
}

} // namespace

void NumMultiply(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    const uint8 positive = a.Positive == b.Positive ? 1 : 0;
    IntoDest(dest, &dest == &a || &dest == &b, 2 * (std::max(a.Used, 0) + std::max(b.Used, 0)),
             [&](TLbNumberRec& out) {
                 NumClear(out);
                 if (NumIsZero(a) || NumIsZero(b)) {
                     SetZero(out);
                 } else if (NumIsOne(a) || NumIsOne(b)) {
                     // NumIsOne ignores the sign, so this also covers -1; the sign computed at the
                     // start is put on the copy below.
                     const TLbNumberRec& other = NumIsOne(a) ? b : a;
                     if (out.Capacity < other.Capacity) NumReserve(out, other.Capacity);
                     CopyDigits(out, other);
                 } else if (WordPath()) {
                     MultiplyWords(a, b, out);
                 } else {
                     MultiplyBytes(a, b, out);
                 }
                 NumTrim(out);
                 // Comes last because the clear, SetZero and CopyDigits all reset the sign. A zero
                 // product of opposite signs ends up marked negative, which NumCompare still
                 // treats as equal to zero.
                 out.Positive = positive;
             });
}

void NumMultiply(TLbNumberRec& a, const TLbNumberRec& b) {
    TNumTemp temp(2 * (std::max(a.Used, 0) + std::max(b.Used, 0)));
    NumMultiply(a, b, temp.r);
    TakeResult(a, temp.r);
}

void NumMultiplyByByte(const TLbNumberRec& a, uint8 m, TLbNumberRec& dest) {
    IntoDest(dest, &dest == &a, 2 * (std::max(a.Used, 0) + 1), [&](TLbNumberRec& out) {
        NumClear(out);
        if (m == 0 || NumIsZero(a)) {
            SetZero(out);
        } else if (NumIsOne(a)) {
            NumSetByte(out, 1, m);
        } else {
            const int32 n = Readable(a);
            EnsureIndex(out, n);
            uint32 carry = 0;
            for (int32 i = 0; i < n; ++i) {
                // At most 255 * 255 + 254 = 65279, so the carry is 254 at the most and one extra
                // byte on top is enough.
                const uint32 t = uint32(a.Digits[i]) * m + carry;
                out.Digits[i] = static_cast<uint8>(t);
                carry = t >> 8;
            }
            out.Digits[n] = static_cast<uint8>(carry);
            out.Used = n + 1;
            NumTrim(out);
        }
        out.Positive = a.Positive;
    });
}

void NumMultiplyByByte(TLbNumberRec& a, uint8 m) {
    NumMultiplyByByte(a, m, a);
}

// ---- Division ----

namespace {

// The base-256 long division with normalisation. U and V are trimmed positive copies, V > 1, U > 0.
void DivModBytes(TLbNumberRec& U, TLbNumberRec& V, TLbNumberRec& quotient, TLbNumberRec& remainder) {
    if (V.Digits[V.Used - 1] == 0) RaiseLbError(TLbMessage::FactorIsZero);
    // f is the power of two that sets the high bit of V's top byte: 19 goes through 38 and 76 to
    // 152, so f = 8. With that bit set, the quotient digits estimated below are at most two too
    // high.
    uint32 f = 1;
    while (((V.Digits[V.Used - 1] * f) & 0xFF) < 128) f *= 2;
    if (f != 1) {
        // Scaling both numbers by f leaves the quotient alone but multiplies the remainder by f,
        // which the end of the function divides out again.
        NumMultiplyByByte(U, static_cast<uint8>(f));
        NumMultiplyByByte(V, static_cast<uint8>(f));
    }
    // The added zero byte on top keeps the first quotient digit within a byte. The padding after
    // it gives U at least V's length, so there is at least one position to work on.
    if (U.Digits[U.Used - 1] >= V.Digits[V.Used - 1]) NumSetByte(U, 0, 0);
    while (U.Used < V.Used) NumSetByte(U, 0, 0);

    NumClear(quotient);
    NumClear(remainder);
    // p is the quotient place being found and j - 1 the index in U under V's top byte. With 5
    // bytes in U and 2 in V, p starts at 4 and j at 5; both step down together.
    const int32 positions = U.Used - V.Used + 1;
    int32 j = U.Used;
    const uint32 vtop = V.Digits[V.Used - 1];
    if (vtop == 0) RaiseLbError(TLbMessage::QuotientProcessError);

    TNumTemp W(U.Used + 2);
    for (int32 p = positions; p >= 1; --p, --j) {
        // U is trimmed by each subtraction, so the places it has lost must be read through
        // ByteOr0.
        const uint32 t = U.Used == 1 ? U.Digits[0] : uint32(ByteOr0(U, j)) * 256 + ByteOr0(U, j - 1);
        // Dividing by V's top byte alone can only overestimate the digit, so the loop below needs
        // to correct it downwards only.
        uint32 q = std::min<uint32>(t / vtop, 255);
        auto makeW = [&] {
            NumClear(W.r);
            // Placing V at p with zeros beneath multiplies it by 256 to the power p - 1; W then
            // becomes the amount to take from U for this digit.
            NumAppendBytes(W.r, p, V, V.Used);
            NumMultiplyByByte(W.r, static_cast<uint8>(q));
        };
        if (q > 0) {
            makeW();
            while (NumCompare(U, W.r) < 0) {
                if (--q == 0) break;
                makeW();
            }
        }
        if (q > 0) {
            // Digits come from the highest place down, and places with q = 0 are skipped because
            // the cleared quotient already holds 0 there.
            NumSetByte(quotient, p, static_cast<uint8>(q));
            NumSubtract(U, W.r);
        }
    }
    TakeResult(remainder, U);
    if (f != 1) {
        if (remainder.Used > 1) {
            // Byte-wise division by f from the top, with the rest carried down. For f = 8 and
            // 0x0108, the top byte gives 0 with rest 1, then (256 + 8) / 8 = 33. It comes out even
            // because U and V were both multiplied by f.
            uint32 rest = 0;
            for (int32 i = remainder.Used - 1; i >= 0; --i) {
                const uint32 cur = rest * 256 + remainder.Digits[i];
                remainder.Digits[i] = static_cast<uint8>(cur / f);
                rest = cur % f;
            }
        } else {
            remainder.Digits[0] = static_cast<uint8>(remainder.Digits[0] / f);
        }
    }
}

void DivModWords(const TLbNumberRec& U, const TLbNumberRec& V, TLbNumberRec& quotient,
                 TLbNumberRec& remainder) {
    NumClear(quotient);
    NumClear(remainder);
    // The quotient is no longer than U and the remainder no longer than V, so this room is enough.
    // Used is set to the full lengths and trimmed when DivModInto settles the results.
    EnsureIndex(quotient, U.Used - 1);
    EnsureIndex(remainder, V.Used - 1);
    lbwords::DivModMagnitudes(U.Digits, U.Used, V.Digits, V.Used, quotient.Digits, remainder.Digits);
    quotient.Used = U.Used;
    remainder.Used = V.Used;
}

// Step 9 of every path, also when an error passes: a result without digits becomes one zero byte,
// and both are trimmed.
struct TDivisionResults {
    TLbNumberRec& q;
    TLbNumberRec& r;
    ~TDivisionResults() {
        Settle(q);
        Settle(r);
    }
    static void Settle(TLbNumberRec& rec) {
        if (rec.Digits == nullptr) return;
        if (rec.Used < 1) SetZero(rec);
        NumTrim(rec);
    }
};

void DivModInto(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& quotient,
                TLbNumberRec& remainder) {
    if (Readable(a) < 1 || Readable(b) < 1 || a.Used < 1 || b.Used < 1) RaiseLbError(TLbMessage::NoNumber);
    const uint8 positive = a.Positive == b.Positive ? 1 : 0;
    NumClear(quotient);
    NumClear(remainder);
    {
        // Lives in an inner block so that it settles both results before the signs are set below;
        // SetZero would otherwise overwrite them.
        TDivisionResults settle{quotient, remainder};
        // A zero dividend is tested before the divisor, so DivisionByZero is raised only when a is
        // not zero.
        if (NumIsZero(a)) {
            // both become one zero byte
        } else if (NumIsOne(b)) {
            CopyDigits(quotient, a);
        } else if (NumIsZero(b)) {
            RaiseLbError(TLbMessage::DivisionByZero);
        } else {
            // Working copies, because the byte path scales and consumes them. CopyDigits also
            // makes them positive, which the comparisons in the division loop need.
            TNumTemp U(a.Used + 2), V(b.Used + 2);
            CopyDigits(U.r, a);
            CopyDigits(V.r, b);
            NumTrim(U.r);
            NumTrim(V.r);
            if (WordPath())
                DivModWords(U.r, V.r, quotient, remainder);
            else
                DivModBytes(U.r, V.r, quotient, remainder);
        }
    }
    // The division works on magnitudes: -7 by 2 gives quotient -3 and remainder 1. The remainder
    // is not negative even when a is.
    quotient.Positive = positive;
    remainder.Positive = 1;
}

} // namespace

void NumDivMod(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& quotient,
               TLbNumberRec& remainder) {
    const bool qAliased = &quotient == &a || &quotient == &b;
    const bool rAliased = &remainder == &a || &remainder == &b;
    if (!qAliased && !rAliased) {
        DivModInto(a, b, quotient, remainder);
        return;
    }
    // One aliased result sends both through temporaries, since writing either early could destroy
    // an input. quotient and remainder must be two different records.
    TNumTemp q(std::max(a.Used, 1)), r(std::max(b.Used, 1));
    DivModInto(a, b, q.r, r.r);
    TakeResult(quotient, q.r);
    TakeResult(remainder, r.r);
}

// The result is the remainder of the magnitudes, so -7 modulo 3 gives 1. Code that needs the
// residue of a negative number adjusts it afterwards, as InverseGeneral does.
void NumModulo(const TLbNumberRec& a, const TLbNumberRec& b, TLbNumberRec& dest) {
    TNumTemp quotient(std::max(a.Used, 1));
    NumDivMod(a, b, quotient.r, dest);
}

void NumModulo(TLbNumberRec& a, const TLbNumberRec& b) {
    TNumTemp temp(std::max(b.Used, 1));
    NumModulo(a, b, temp.r);
    TakeResult(a, temp.r);
}

// ---- Modular exponentiation ----

namespace {

// Square-and-multiply from the exponent's top bit. For exponent 5, binary 101, dest goes from 1 to
// b, b^2 and b^4 * b; leading zero bits only square the 1. Reducing after each product keeps the
// numbers from growing with the exponent.
void PowerModBytes(const TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus,
                   TLbNumberRec& dest) {
    NumSetByte(dest, 1, 1);
    for (int32 place = Readable(exponent); place >= 1; --place) {
        const uint8 e = exponent.Digits[place - 1];
        for (int bit = 7; bit >= 0; --bit) {
            NumMultiply(dest, dest);
            NumModulo(dest, modulus);
            if (((e >> bit) & 1) != 0) {
                NumMultiply(dest, base);
                NumModulo(dest, modulus);
            }
        }
    }
}

void PowerModWords(const TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus,
                   TLbNumberRec& dest) {
    // Errors in the order the byte loop meets them: the modulus at the first reduction, then the base.
    if (Readable(modulus) < 1 || modulus.Used < 1) RaiseLbError(TLbMessage::NoNumber);
    if (NumIsZero(modulus)) RaiseLbError(TLbMessage::DivisionByZero);
    const TLbNumberRec m = TrimmedView(modulus), e = TrimmedView(exponent);
    if (NumIsOne(m)) {
        SetZero(dest);
        return;
    }
    const TLbNumberRec b = TrimmedView(base);
    EnsureIndex(dest, m.Used - 1);
    // Zero to a nonzero power is zero; NumPowerMod has dealt with an exponent of zero before this
    // is called.
    if (NumIsZero(b)) {
        SetZero(dest);
        return;
    }
    lbwords::PowerModMagnitudes(b.Digits, b.Used, e.Digits, e.Used, m.Digits, m.Used, dest.Digits);
    // The result is below m and fits in m's length; its high zeros are trimmed next.
    dest.Used = m.Used;
    NumTrim(dest);
}

} // namespace

void NumPowerMod(const TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus,
                 TLbNumberRec& dest) {
    const bool aliased = &dest == &base || &dest == &exponent || &dest == &modulus;
    IntoDest(dest, aliased, LbDefaultNumberCapacity, [&](TLbNumberRec& out) {
        NumClear(out);
        // Answered before the modulus is looked at, so an exponent of zero raises nothing about
        // the modulus.
        if (NumIsZero(exponent)) {
            NumSetByte(out, 1, 1);
            return;
        }
        if (WordPath())
            PowerModWords(base, exponent, modulus, out);
        else
            PowerModBytes(base, exponent, modulus, out);
        out.Positive = 1;
    });
}

void NumPowerMod(TLbNumberRec& base, const TLbNumberRec& exponent, const TLbNumberRec& modulus) {
    TNumTemp temp(LbDefaultNumberCapacity);
    NumPowerMod(base, exponent, modulus, temp.r);
    TakeResult(base, temp.r);
}

// ---- Modular inverse ----

namespace {

// The binary extended Euclidean algorithm for odd m > 1 and 0 <= a < m.
bool InverseBinary(const TLbNumberRec& a, const TLbNumberRec& m, TLbNumberRec& dest) {
    const bool aLarger = NumCompareMagnitude(a, m) > 0;
    TNumTemp u(m.Used + 2), v(m.Used + 2);
    CopyDigits(u.r, aLarger ? a : m);
    CopyDigits(v.r, aLarger ? m : a);
    NumTrim(u.r);
    NumTrim(v.r);
    const int32 size = u.r.Used + 2;
    TNumTemp A(size), B(size), C(size), T1(size), T2(size), T3(size);
    NumSetByte(A.r, 1, 1);
    SetZero(B.r);
    CopyDigits(C.r, u.r);
    CopyDigits(T1.r, v.r);
    CopyDigits(T2.r, u.r);
    NumSubtractSmall(T2.r, 1);
    CopyDigits(T3.r, v.r);
    auto swapTriples = [&] {
        // Swapping records exchanges their buffers, so no digits are copied.
        std::swap(A.r, T1.r);
        std::swap(B.r, T2.r);
        std::swap(C.r, T3.r);
    };
    for (;;) {
        do {
            if (NumIsEven(C.r)) {
                // Adding v to A and u to B leaves A * u - B * v unchanged. With u odd and C even
                // it also makes both coefficients even, so the halving below is exact; an even
                // modulus would break this.
                if (NumIsOdd(A.r) || NumIsOdd(B.r)) {
                    NumAdd(A.r, v.r);
                    NumAdd(B.r, u.r);
                }
                NumShiftRight(A.r, 1);
                NumShiftRight(B.r, 1);
                NumShiftRight(C.r, 1);
            }
            if (NumIsEven(T3.r) || NumCompare(C.r, T3.r) < 0) swapTriples();
        } while (NumIsEven(C.r));
        // Raises A and B, again without changing C, until the subtractions below cannot go
        // negative.
        while (NumCompare(A.r, T1.r) < 0 || NumCompare(B.r, T2.r) < 0) {
            NumAdd(A.r, v.r);
            NumAdd(B.r, u.r);
        }
        NumSubtract(A.r, T1.r);
        NumSubtract(B.r, T2.r);
        NumSubtract(C.r, T3.r);
        if (NumIsZero(T3.r)) break;
    }
    // Takes the same pair off again. When the divisor is 1 this ends with B between 0 and u.
    while (NumCompare(A.r, v.r) >= 0 && NumCompare(B.r, u.r) >= 0) {
        NumSubtract(A.r, v.r);
        NumSubtract(B.r, u.r);
    }
    if (!NumIsOne(C.r)) return false;
    // With C = 1, A * u - B * v = 1, so -B is the inverse of v modulo u, and u - B is its positive
    // form. For 3 modulo 7, 1 * 7 - 2 * 3 = 1 gives B = 2 and the inverse 5.
    NumSubtract(u.r, B.r, dest);
    return true;
}

// Outside the binary algorithm's contract (even m, a >= m): the classic extended Euclid on signed
// records, so the answer is still a^-1 mod m or false.
bool InverseGeneral(const TLbNumberRec& a, const TLbNumberRec& m, TLbNumberRec& dest) {
    const int32 size = std::max(a.Used, m.Used) * 2 + 4;
    TNumTemp r0(size), r1(size), s0(size), s1(size), q(size), rest(size), t(size);
    CopyDigits(r0.r, m);
    NumTrim(r0.r);
    CopyDigits(t.r, a);
    NumModulo(t.r, r0.r, r1.r);
    // Throughout, r0 equals s0 * a and r1 equals s1 * a modulo m, starting from 0 * a for m and 1
    // * a for a. When r0 reaches 1, s0 is the inverse.
    SetZero(s0.r);
    NumSetByte(s1.r, 1, 1);
    while (!NumIsZero(r1.r)) {
        NumDivMod(r0.r, r1.r, q.r, rest.r);
        std::swap(r0.r, r1.r);
        std::swap(r1.r, rest.r); // r1 := old r0 mod old r1
        NumMultiply(q.r, s1.r, t.r);
        // s0 can turn negative here, so signed subtraction is needed. For 3 modulo 8, s1 runs
        // through 1, -2 and 3, and 3 * 3 = 9 leaves 1.
        NumSubtract(s0.r, t.r);
        std::swap(s0.r, s1.r);
    }
    if (!NumIsOne(r0.r)) return false;
    TLbNumberRec modulus = m;
    modulus.Positive = 1;
    NumModulo(s0.r, modulus, t.r);
    // NumModulo drops the sign, so a negative s0 is folded back: -3 modulo 8 leaves 3, and 8 - 3 =
    // 5.
    if (s0.r.Positive == 0 && !NumIsZero(t.r))
        NumSubtract(modulus, t.r, dest);
    else
        CopyDigits(dest, t.r);
    NumTrim(dest);
    dest.Positive = 1;
    return true;
}

} // namespace

bool NumInverseMod(const TLbNumberRec& a, const TLbNumberRec& m, TLbNumberRec& dest) {
    const TLbNumberRec x = CheckedView(a), y = CheckedView(m);
    bool found = false;
    IntoDest(dest, &dest == &a || &dest == &m, std::max(y.Used, 1) + 1, [&](TLbNumberRec& out) {
        NumClear(out);
        TLbNumberRec ax = x, my = y;
        ax.Positive = 1;
        my.Positive = 1;
        // The binary method needs an odd modulus above a, so 3 modulo 7 goes there and 3 modulo 8
        // to the general one. Moduli 0 and 1 have no inverse to offer and answer false.
        if (NumCompareMagnitude(my, ax) <= 0 || NumIsOne(my) || NumIsEven(my)) {
            if (NumIsZero(my) || NumIsOne(my)) return;
            found = InverseGeneral(ax, my, out);
        } else {
            found = InverseBinary(ax, my, out);
        }
        if (found) {
            out.Positive = 1;
        } else {
            // A failed search leaves dest with Used = 0, so a later NumCheck raises NoNumber. If
            // dest is a or m, that input is cleared too.
            NumClear(out);
        }
    });
    return found;
}

const char* NumProvider() {
    return WordPath() ? "words" : "bytes";
}

} // namespace ruririvuda
