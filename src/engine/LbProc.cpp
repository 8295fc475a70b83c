// The block-mode drivers. The layouts are defined block by block; the drivers move many blocks per
// read, cipher call and write through one fixed working buffer, arranged so that everything a caller
// can observe (bytes written, what was written before a failure, where the input was left) is what
// block-by-block processing gives: reads never go past the bytes the block-by-block procedure would
// have asked for, and after a short read the whole blocks before it are written before the failure is
// raised.
#include "engine/LbProc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbSecret.h"
#include "platform/Clock.h"
#include "platform/Entropy.h"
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

// The working buffer, never larger than kWorkBytes and never larger than the input needs; a whole
// number of blocks. What was used of it (plain text) is wiped at the end.
class TWorkBuffer {
public:
    TWorkBuffer(uint64 wanted, std::size_t blockSize)
        : size_(static_cast<std::size_t>(std::max<uint64>(std::min<uint64>(wanted, kWorkBytes), blockSize))),
          data_(new uint8[size_]) {}
    TWorkBuffer(const TWorkBuffer&) = delete;
    TWorkBuffer& operator=(const TWorkBuffer&) = delete;
    ~TWorkBuffer() { SecureZero(data_.get(), used_); }

    uint8* Data() { return data_.get(); }
    std::size_t Size() const { return size_; }
    // Reads up to count bytes (count <= Size()); answers how many arrived.
    std::size_t Fill(TStream& in, std::size_t count) {
        const std::size_t got = ReadSome(in, data_.get(), count);
        used_ = std::max(used_, got);
        return got;
    }

    static std::size_t ReadSome(TStream& in, uint8* buffer, std::size_t count) {
        if (count == 0) return 0;
        const int64 got = in.Read(buffer, static_cast<int64>(count));
        return got <= 0 ? 0 : std::min(static_cast<std::size_t>(got), count);
    }

private:
    std::size_t size_;
    std::unique_ptr<uint8[]> data_;
    std::size_t used_ = 0;
};

// Encrypting: q full blocks, then the final block holding the r remaining bytes, zeros, and r in its
// last byte. size is the input's whole size, taken by the caller before anything was written.
template <class Process>
void EncryptLayout(TStream& in, TStream& out, int64 size, std::size_t blockSize, Process&& process) {
    const uint64 total = size > 0 ? static_cast<uint64>(size) : 0;
    uint64 remaining = total / blockSize * blockSize;
    const std::size_t r = static_cast<std::size_t>(total % blockSize);
    {
        TWorkBuffer work(remaining, blockSize);
        while (remaining > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64>(remaining, work.Size()));
            const std::size_t got = work.Fill(in, n);
            const std::size_t whole = got / blockSize * blockSize;
            if (whole > 0) {
                process(work.Data(), whole / blockSize);
                out.WriteBuffer(work.Data(), static_cast<int64>(whole));
            }
            if (got != n) InvalidFormat();
            remaining -= n;
        }
    }
    uint8 block[kMaxBlock] = {};
    TWipeOnExit<uint8[kMaxBlock]> wipe(block);
    if (TWorkBuffer::ReadSome(in, block, r) != r) InvalidFormat();
    block[blockSize - 1] = static_cast<uint8>(r);
    process(block, 1);
    out.WriteBuffer(block, static_cast<int64>(blockSize));
}

// Decrypting: blocks whole blocks (the count from the input's size, less any chain block already
// read); the last is the final block, of which the first c bytes are written, c being its last byte.
template <class Process>
void DecryptLayout(TStream& in, TStream& out, uint64 blocks, std::size_t blockSize, Process&& process) {
    const uint8 maxCount = static_cast<uint8>(blockSize - 1);
    if (blocks == 0) {
        // The final block's read, which comes up short.
        uint8 block[kMaxBlock];
        TWorkBuffer::ReadSome(in, block, blockSize);
        InvalidFormat();
    }
    uint64 remaining = blocks * blockSize;
    TWorkBuffer work(remaining, blockSize);
    while (remaining > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64>(remaining, work.Size()));
        const std::size_t got = work.Fill(in, n);
        if (got != n) {
            // The final block is the last of the n bytes, so every whole block that did arrive comes
            // before it.
            const std::size_t whole = got / blockSize * blockSize;
            if (whole > 0) {
                process(work.Data(), whole / blockSize);
                out.WriteBuffer(work.Data(), static_cast<int64>(whole));
            }
            InvalidFormat();
        }
        process(work.Data(), n / blockSize);
        remaining -= n;
        if (remaining > 0) {
            out.WriteBuffer(work.Data(), static_cast<int64>(n));
            continue;
        }
        const std::size_t before = n - blockSize;
        const uint8 count = work.Data()[n - 1];
        if (count > maxCount) {
            // Only a wrong key or damaged data gives this; nothing of the final block is written.
            out.WriteBuffer(work.Data(), static_cast<int64>(before));
            InvalidFormat();
        }
        out.WriteBuffer(work.Data(), static_cast<int64>(before + count));
    }
}

uint64 WholeBlocks(int64 size, std::size_t blockSize) {
    return size > 0 ? static_cast<uint64>(size) / blockSize : 0;
}

} // namespace

void RijndaelStreamECB(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt) {
    TRijndaelContext context;
    TWipeOnExit<TRijndaelContext> wipe(context);
    RijndaelInit(key, keyLength, context, encrypt);
    const int64 size = in.Size();
    auto process = [&context](uint8* data, std::size_t count) { RijndaelBlocksECB(context, data, count); };
    if (encrypt)
        EncryptLayout(in, out, size, 16, process);
    else
        DecryptLayout(in, out, WholeBlocks(size, 16), 16, process);
}

void RijndaelStreamCBC(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt) {
    TRijndaelContext context;
    TWipeOnExit<TRijndaelContext> wipe(context);
    RijndaelInit(key, keyLength, context, encrypt);
    const int64 size = in.Size();
    uint8 chain[16];
    auto process = [&](uint8* data, std::size_t count) { RijndaelBlocksCBC(context, chain, data, count); };
    if (encrypt) {
        // The seed block: the timer's low byte, read twice; the rest from the OS generator.
        chain[0] = static_cast<uint8>(TickCount());
        chain[1] = static_cast<uint8>(TickCount());
        OsRandomBytes(chain + 2, 14);
        RijndaelBlock(context, chain);
        out.WriteBuffer(chain, 16);
        EncryptLayout(in, out, size, 16, process);
    } else {
        // The chain block is only the first chain value: not decrypted, not written.
        if (TWorkBuffer::ReadSome(in, chain, 16) != 16) InvalidFormat();
        const uint64 blocks = WholeBlocks(size, 16);
        DecryptLayout(in, out, blocks > 0 ? blocks - 1 : 0, 16, process);
    }
}

void RijndaelFileECB(const Text& inName, const Text& outName, const void* key, int32 keyLength,
                     bool encrypt) {
    TFileStream in(inName, kReadDenyWriters);
    TFileStream out(outName, kCreateOrReplace);
    RijndaelStreamECB(in, out, key, keyLength, encrypt);
}

void RijndaelFileCBC(const Text& inName, const Text& outName, const void* key, int32 keyLength,
                     bool encrypt) {
    TFileStream in(inName, kReadDenyWriters);
    TFileStream out(outName, kCreateOrReplace);
    RijndaelStreamCBC(in, out, key, keyLength, encrypt);
}

void KeyStoreStream(TStream& in, TStream& out, const uint8* key16, bool encrypt) {
    // The schedule is 4 KiB: kept off the stack.
    auto context = std::make_unique<TKeyStoreContext>();
    TWipeOnExit<TKeyStoreContext> wipe(*context);
    KeyStoreCipherInit(key16, *context);
    const int64 size = in.Size();
    auto process = [&context, encrypt](uint8* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) KeyStoreCipherBlock(*context, data + 8 * i, encrypt);
    };
    if (encrypt)
        EncryptLayout(in, out, size, 8, process);
    else
        DecryptLayout(in, out, WholeBlocks(size, 8), 8, process);
}

} // namespace ruririvuda
