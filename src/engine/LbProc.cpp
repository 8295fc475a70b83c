// The block-mode drivers. The layouts are defined block by block; the drivers move many blocks per
// read, cipher call and write through one fixed working buffer. What a caller observes matches
// block-by-block processing on every path that ends well or ends at a short read: the bytes written,
// the input's position (reads never go past the bytes the block-by-block procedure would have asked
// for), and the whole blocks written before a short read's failure. It does not match when a stream
// call raises: the blocks of that batch are then not written (see LbProc.h).
#include "engine/LbProc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "platform/Clock.h"
#include "platform/Entropy.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// 64 KiB: large enough that the cipher call and the stream calls are amortised, small enough to stay
// in the second-level cache.
constexpr std::size_t kWorkBytes = 64 * 1024;
constexpr std::size_t kMaxBlock = 16;

[[noreturn]] void InvalidFormat() {
    throw ECipherException(SInvalidFileFormat);
}

// Processes count whole blocks from in to out (the same buffer, or separate ones).
using TProcess = void (*)(const void* state, const uint8* in, uint8* out, std::size_t count);

struct TCipher {
    TProcess process;
    const void* state;
    void operator()(const uint8* in, uint8* out, std::size_t count) const { process(state, in, out, count); }
};

std::size_t ReadSome(TStream& in, uint8* buffer, std::size_t count) {
    return count == 0 ? 0 : static_cast<std::size_t>(ReadAtMost(in, buffer, static_cast<int64>(count)));
}

// The library's own in-memory streams hold their bytes in one piece, so the cipher can take its input
// straight from there and write its output straight into the output's memory, instead of copying
// through the working buffer: on large inputs each copy costs about half as much as the AES-NI rounds
// and cannot overlap them (AES-256 ECB of 64 MiB: 23 ms with both copies, 18 ms without the input
// copy, here). Only the exact classes qualify (a subclass may read or write differently), positions
// move exactly as reads and writes would move them, and a stream that is both input and output goes
// the plain way.
TMemoryStream* InMemory(TStream& stream) {
    const std::type_info& type = typeid(stream);
    if (type == typeid(TMemoryStream) || type == typeid(TStringStream))
        return static_cast<TMemoryStream*>(&stream);
    return nullptr;
}

// The working buffer, never larger than kWorkBytes and never larger than the input needs; a whole
// number of blocks. What was used of it (plain text) is wiped at the end.
class TWorkBuffer {
public:
    TWorkBuffer(TStream& in, TStream& out, uint64 wanted, std::size_t blockSize)
        : in_(in), out_(out), inMemory_(&in == &out ? nullptr : InMemory(in)),
          outMemory_(&in == &out ? nullptr : InMemory(out)),
          size_(static_cast<std::size_t>(std::max<uint64>(std::min<uint64>(wanted, kWorkBytes), blockSize))),
          data_(new uint8[size_]) {}
    TWorkBuffer(const TWorkBuffer&) = delete;
    TWorkBuffer& operator=(const TWorkBuffer&) = delete;
    ~TWorkBuffer() { SecureZero(data_.get(), used_); }

    std::size_t Size() const { return size_; }

    // Reads up to count bytes (count <= Size()) and answers how many arrived. From an in-memory input
    // only the offset of the bytes is kept: its memory is looked up again where the cipher reads it,
    // and never held across a call to another stream (an output may write into the input and make it
    // reallocate).
    std::size_t Read(std::size_t count) {
        if (inMemory_ == nullptr) {
            const std::size_t got = ReadSome(in_, data_.get(), count);
            used_ = std::max(used_, got);
            return got;
        }
        const int64 position = inMemory_->Position(), size = inMemory_->Size();
        const std::size_t got =
            position < size
                ? static_cast<std::size_t>(std::min<int64>(size - position, static_cast<int64>(count)))
                : 0;
        inputAt_ = position;
        inMemory_->Seek(static_cast<int64>(got), soCurrent);
        return got;
    }

    // Copies bytes of the last read, from offset on, into to.
    void CopyInput(std::size_t offset, uint8* to, std::size_t bytes) const {
        std::memcpy(to, Input() + offset, bytes);
    }

    // Runs the cipher over count blocks of the last read, from block first on, and writes them out.
    void ProcessAndWrite(const TCipher& cipher, std::size_t first, std::size_t count, std::size_t blockSize) {
        if (count == 0) return;
        const std::size_t bytes = count * blockSize;
        if (outMemory_ != nullptr) {
            uint8* to = outMemory_->Extend(static_cast<int64>(bytes));
            cipher(Input() + first * blockSize, to, count);
            return;
        }
        used_ = std::max(used_, (first + count) * blockSize);
        uint8* to = data_.get() + first * blockSize;
        cipher(Input() + first * blockSize, to, count);
        out_.WriteBuffer(to, static_cast<int64>(bytes));
    }

private:
    TStream& in_;
    TStream& out_;
    TMemoryStream* inMemory_;
    TMemoryStream* outMemory_;
    std::size_t size_;
    // Where the last read's bytes are: in the working buffer, or from this offset in the input's memory.
    // Valid only until the next call to another stream.
    const uint8* Input() const { return inMemory_ != nullptr ? inMemory_->Memory() + inputAt_ : data_.get(); }

    std::unique_ptr<uint8[]> data_;
    int64 inputAt_ = 0;
    std::size_t used_ = 0;
};

// Encrypting: q full blocks, then the final block holding the r remaining bytes, zeros, and r in its
// last byte. size is the input's whole size, taken by the caller before anything was written.
void EncryptLayout(TStream& in, TStream& out, int64 size, std::size_t blockSize, const TCipher& cipher) {
    const uint64 total = size > 0 ? static_cast<uint64>(size) : 0;
    uint64 remaining = total / blockSize * blockSize;
    const std::size_t r = static_cast<std::size_t>(total % blockSize);
    {
        TWorkBuffer work(in, out, remaining, blockSize);
        while (remaining > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64>(remaining, work.Size()));
            const std::size_t got = work.Read(n);
            work.ProcessAndWrite(cipher, 0, got / blockSize, blockSize);
            if (got != n) InvalidFormat();
            remaining -= n;
        }
    }
    uint8 block[kMaxBlock] = {};
    TWipeOnExit<uint8[kMaxBlock]> wipe(block);
    if (ReadSome(in, block, r) != r) InvalidFormat();
    block[blockSize - 1] = static_cast<uint8>(r);
    cipher(block, block, 1);
    out.WriteBuffer(block, static_cast<int64>(blockSize));
}

// Decrypting: blocks whole blocks (the count from the input's size, less any chain block already
// read); the last is the final block, of which the first c bytes are written, c being its last byte.
void DecryptLayout(TStream& in, TStream& out, uint64 blocks, std::size_t blockSize, const TCipher& cipher) {
    uint8 final[kMaxBlock];
    TWipeOnExit<uint8[kMaxBlock]> wipe(final);
    if (blocks == 0) {
        // The final block's read, which comes up short.
        ReadSome(in, final, blockSize);
        InvalidFormat();
    }
    uint64 remaining = blocks * blockSize;
    TWorkBuffer work(in, out, remaining, blockSize);
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64>(remaining, work.Size()));
        const std::size_t got = work.Read(n);
        if (got != n) {
            // The final block is the last of the n bytes, so every whole block that did arrive comes
            // before it.
            work.ProcessAndWrite(cipher, 0, got / blockSize, blockSize);
            InvalidFormat();
        }
        remaining -= n;
        if (remaining > 0) {
            work.ProcessAndWrite(cipher, 0, n / blockSize, blockSize);
            continue;
        }
        // The final block is taken before the blocks ahead of it are written, since writing to the output
        // may change the input.
        const std::size_t before = n / blockSize - 1;
        uint8 last[kMaxBlock];
        work.CopyInput(before * blockSize, last, blockSize);
        work.ProcessAndWrite(cipher, 0, before, blockSize);
        cipher(last, final, 1);
        // A block no writer produces is refused before any of it is written.
        if (!IsWrittenFinalBlock(final, blockSize)) InvalidFormat();
        out.WriteBuffer(final, final[blockSize - 1]);
    }
}

struct TCbcState {
    const TRijndaelContext* context;
    uint8* chain;
};

void ProcessEcb(const void* state, const uint8* in, uint8* out, std::size_t count) {
    RijndaelBlocksECB(*static_cast<const TRijndaelContext*>(state), in, out, count);
}

void ProcessCbc(const void* state, const uint8* in, uint8* out, std::size_t count) {
    const auto& cbc = *static_cast<const TCbcState*>(state);
    RijndaelBlocksCBC(*cbc.context, cbc.chain, in, out, count);
}

struct TKeyStoreState {
    const TKeyStoreContext* context;
    bool encrypt;
};

void ProcessKeyStore(const void* state, const uint8* in, uint8* out, std::size_t count) {
    const auto& ks = *static_cast<const TKeyStoreState*>(state);
    if (in != out) std::memcpy(out, in, 8 * count);
    for (std::size_t i = 0; i < count; ++i) KeyStoreCipherBlock(*ks.context, out + 8 * i, ks.encrypt);
}

// The blocks of a cipher text of size bytes. No writer of the layouts leaves bytes after the last whole
// block, so a cipher text with any (appended to, or cut) is refused before anything is read.
uint64 CipherBlocks(int64 size, std::size_t blockSize) {
    if (size <= 0) return 0;
    if (static_cast<uint64>(size) % blockSize != 0) InvalidFormat();
    return static_cast<uint64>(size) / blockSize;
}

} // namespace

// The bytes are plain text, so the fill is OR-ed together under a mask made from the count by
// arithmetic, and one decision is taken on the whole block.
bool IsWrittenFinalBlock(const uint8* block, std::size_t blockSize) {
    const uint32 count = block[blockSize - 1];
    // The top bit is set exactly when count exceeds blockSize - 1.
    uint32 bad = (static_cast<uint32>(blockSize - 1) - count) >> 31;
    for (std::size_t i = 0; i + 1 < blockSize; ++i) {
        const uint32 inFill = 0u - (((static_cast<uint32>(i) - count) >> 31) ^ 1u); // all ones: i >= count
        bad |= block[i] & inFill;
    }
    return bad == 0;
}

void RijndaelStreamECBWith(TStream& in, TStream& out, const TRijndaelContext& context) {
    // Declared first, so it runs last on every path: the many-block loops keep round keys 0 and 1 (the
    // key's own two halves) in registers the compiler spills to the stack, where no named wipe reaches.
    const TWipeStackOnExit wipeStack;
    const int64 size = in.Size();
    const TCipher cipher{ProcessEcb, &context};
    if (context.Dir)
        EncryptLayout(in, out, size, 16, cipher);
    else
        DecryptLayout(in, out, CipherBlocks(size, 16), 16, cipher);
}

void RijndaelStreamCBCWith(TStream& in, TStream& out, const TRijndaelContext& context) {
    const TWipeStackOnExit wipeStack;
    const int64 size = in.Size();
    uint8 chain[16];
    const TCbcState state{&context, chain};
    const TCipher cipher{ProcessCbc, &state};
    if (context.Dir) {
        // The seed block: the timer's low byte, read twice; the rest from the OS generator.
        chain[0] = static_cast<uint8>(TickCount());
        chain[1] = static_cast<uint8>(TickCount());
        OsRandomBytes(chain + 2, 14);
        RijndaelBlock(context, chain);
        out.WriteBuffer(chain, 16);
        EncryptLayout(in, out, size, 16, cipher);
    } else {
        const uint64 blocks = CipherBlocks(size, 16);
        // The chain block is only the first chain value: not decrypted, not written.
        if (ReadSome(in, chain, 16) != 16) InvalidFormat();
        DecryptLayout(in, out, blocks > 0 ? blocks - 1 : 0, 16, cipher);
    }
}

void RijndaelStreamECB(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt) {
    WithRijndaelSchedule(key, keyLength, encrypt,
                         [&](const TRijndaelContext& context) { RijndaelStreamECBWith(in, out, context); });
}

void RijndaelStreamCBC(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt) {
    WithRijndaelSchedule(key, keyLength, encrypt,
                         [&](const TRijndaelContext& context) { RijndaelStreamCBCWith(in, out, context); });
}

namespace {

using TStreamDriver = void (*)(TStream&, TStream&, const TRijndaelContext&);

void RijndaelFile(const Text& inName, const Text& outName, const TRijndaelContext& context,
                  TStreamDriver driver) {
    TBufferedFileReader in(inName, kReadDenyWriters);
    TReplacingFile out(outName);
    driver(in, out.Stream(), context);
    out.Commit();
}

} // namespace

void RijndaelFileECBWith(const Text& inName, const Text& outName, const TRijndaelContext& context) {
    RijndaelFile(inName, outName, context, RijndaelStreamECBWith);
}

void RijndaelFileCBCWith(const Text& inName, const Text& outName, const TRijndaelContext& context) {
    RijndaelFile(inName, outName, context, RijndaelStreamCBCWith);
}

void RijndaelFileECB(const Text& inName, const Text& outName, const void* key, int32 keyLength,
                     bool encrypt) {
    WithRijndaelSchedule(key, keyLength, encrypt, [&](const TRijndaelContext& context) {
        RijndaelFileECBWith(inName, outName, context);
    });
}

void RijndaelFileCBC(const Text& inName, const Text& outName, const void* key, int32 keyLength,
                     bool encrypt) {
    WithRijndaelSchedule(key, keyLength, encrypt, [&](const TRijndaelContext& context) {
        RijndaelFileCBCWith(inName, outName, context);
    });
}

TRijndaelPieces::TRijndaelPieces(const TRijndaelContext& schedule, bool cbc, bool encrypt, int64 size,
                                 std::size_t pieceBytes)
    : cbc_(cbc), encrypt_(encrypt), blocks_(size > 0 ? static_cast<uint64>(size) / 16 : 0),
      rest_(size > 0 ? static_cast<std::size_t>(size % 16) : 0), pieceBlocks_(pieceBytes / 16) {
    if (cbc && encrypt) throw Exception("CBC encryption is one chain: it cannot be made in pieces");
    // Decrypting, bytes after the last whole block are refused before any work, and so is a cipher text
    // without its final block (or, in CBC, its chain block), as the stream drivers refuse them.
    if (!encrypt && (rest_ != 0 || blocks_ < (cbc ? 2u : 1u))) InvalidFormat();
    // For decryption the last whole block is the final block, and in CBC block 0 is the chain block.
    first_ = cbc ? 1 : 0;
    end_ = encrypt ? blocks_ : blocks_ - 1;
    context_ = schedule;
}

TRijndaelPieces::~TRijndaelPieces() {
    SecureZero(&context_, sizeof context_);
}

uint64 TRijndaelPieces::Pieces() const {
    return (end_ - first_ + pieceBlocks_ - 1) / pieceBlocks_;
}

int64 TRijndaelPieces::PieceEnd(uint64 piece) const {
    return static_cast<int64>(std::min(end_, first_ + (piece + 1) * pieceBlocks_) * 16);
}

std::size_t TRijndaelPieces::MakePiece(TStream& in, uint64 piece, uint8* buffer) const {
    // Read and deciphered in steps that stay in the cache, so the bytes the system copied in are still
    // there when the cipher reads them.
    constexpr std::size_t kStepBytes = 128 << 10;
    const uint64 from = first_ + piece * pieceBlocks_;
    const std::size_t bytes = static_cast<std::size_t>(std::min(pieceBlocks_, end_ - from)) * 16;
    uint8 chain[16] = {};
    TWipeOnExit<uint8[16]> wipe(chain);
    in.SetPosition(static_cast<int64>(from * 16) - (cbc_ ? 16 : 0));
    if (cbc_ && ReadSome(in, chain, 16) != 16) InvalidFormat();
    for (std::size_t at = 0; at < bytes; at += kStepBytes) {
        const std::size_t step = std::min(kStepBytes, bytes - at);
        if (ReadSome(in, buffer + at, step) != step) InvalidFormat();
        if (cbc_)
            RijndaelBlocksCBC(context_, chain, buffer + at, buffer + at, step / 16);
        else
            RijndaelBlocksECB(context_, buffer + at, buffer + at, step / 16);
    }
    return bytes;
}

void TRijndaelPieces::WriteFinal(TStream& in, TStream& out) const {
    uint8 block[32] = {};
    TWipeOnExit<uint8[32]> wipe(block);
    if (encrypt_) {
        in.SetPosition(static_cast<int64>(blocks_ * 16));
        if (ReadSome(in, block, rest_) != rest_) InvalidFormat();
        block[15] = static_cast<uint8>(rest_);
        RijndaelBlocksECB(context_, block, block, 1);
        out.WriteBuffer(block, 16);
        return;
    }
    // The final block into the second half; in CBC with the block before it, its chain value.
    const std::size_t ahead = cbc_ ? 16 : 0;
    in.SetPosition(static_cast<int64>((blocks_ - 1) * 16 - ahead));
    if (ReadSome(in, block + 16 - ahead, 16 + ahead) != 16 + ahead) InvalidFormat();
    if (cbc_)
        RijndaelBlocksCBC(context_, block, block + 16, block + 16, 1);
    else
        RijndaelBlocksECB(context_, block + 16, block + 16, 1);
    if (!IsWrittenFinalBlock(block + 16, 16)) InvalidFormat();
    out.WriteBuffer(block + 16, block[31]);
}

void KeyStoreStream(TStream& in, TStream& out, const uint8* key16, bool encrypt) {
    const TWipeStackOnExit wipeStack;
    // The schedule is 4 KiB: kept off the stack.
    auto context = std::make_unique<TKeyStoreContext>();
    TWipeOnExit<TKeyStoreContext> wipe(*context);
    KeyStoreCipherInit(key16, *context);
    const int64 size = in.Size();
    const TKeyStoreState state{context.get(), encrypt};
    const TCipher cipher{ProcessKeyStore, &state};
    if (encrypt)
        EncryptLayout(in, out, size, 8, cipher);
    else
        DecryptLayout(in, out, CipherBlocks(size, 8), 8, cipher);
}

} // namespace ruririvuda
