// TBlowfish: keys, IVs, the block step of each mode, the buffer operations.
#include <cstring>

#include "blowfish/Blowfish.h"
#include "frame/uDLLEntryBase.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"
#include "platform/StaticMutex.h"

namespace ruririvuda {

namespace {

inline void Xor8(uint8* out, const uint8* a, const uint8* b) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8>(a[i] ^ b[i]);
}

// Every live component, newest first (constant-initialised: components may be made during start-up).
constinit TStaticMutex liveLock;
constinit TBlowfish* liveFirst = nullptr;

} // namespace

TBlowfish::TBlowfish(TComponent* owner) : TComponent(owner), Core(std::make_unique<TBlowCore>()) {
    SecureZero(Core.get(), sizeof(TBlowCore));
    std::lock_guard<TStaticMutex> hold(liveLock);
    LiveNext = liveFirst;
    if (liveFirst) liveFirst->LivePrev = this;
    liveFirst = this;
}

TBlowfish::~TBlowfish() {
    {
        std::lock_guard<TStaticMutex> hold(liveLock);
        (LivePrev ? LivePrev->LiveNext : liveFirst) = LiveNext;
        if (LiveNext) LiveNext->LivePrev = LivePrev;
    }
    ForgetKey();
}

void TBlowfish::ForgetKey() noexcept {
    SecureZero(Core.get(), sizeof(TBlowCore));
    SecureZero(ChainBlock_, sizeof ChainBlock_);
    SecureZero(SaveBlock, sizeof SaveBlock);
    SecureZero(WorkBuffer, sizeof WorkBuffer);
    KeySet = false;
    IVSet = false;
}

void WipeEveryBlowfishKey() noexcept {
    std::lock_guard<TStaticMutex> hold(liveLock);
    for (TBlowfish* live = liveFirst; live; live = live->LiveNext) live->ForgetKey();
}

int32 TBlowfish::QueryInterface(const TGUID& iid, void** out) {
    if (!out) return E_NOINTERFACE_RESULT;
    if (!TInterfaceIds<IBlowfish>::Has(iid)) {
        *out = nullptr;
        return E_NOINTERFACE_RESULT;
    }
    *out = static_cast<IBlowfish*>(this);
    return S_OK_RESULT;
}

void TBlowfish::SetKey(const uint8* key, int64 length) {
    if (length < 1 || length > 56) throw EKeyError(kBlowfishKeyLength);
    std::memset(SaveBlock, 0, sizeof SaveBlock);
    std::memset(Core->WorkBlock, 0, sizeof Core->WorkBlock);
    // The key schedule reads only the first length bytes; the buffer is the zero-extended key.
    uint8 buffer[256] = {};
    TWipeOnExit<uint8[256]> wipe(buffer);
    std::memcpy(buffer, key, static_cast<std::size_t>(length));
    ExpandKey(*Core, buffer, static_cast<int32>(length));
    KeySet = true;
}

void TBlowfish::SetKeyFromText(const Text& key) {
    SetKey(reinterpret_cast<const uint8*>(key.data()), static_cast<int64>(key.size()));
}

void TBlowfish::SetKeyFromBytes(const uint8* key, int32, int32 length) {
    SetKey(key, length);
}

void TBlowfish::SetIV(const uint8* iv, std::size_t length) {
    std::memset(ChainBlock_, 0, sizeof ChainBlock_);
    for (std::size_t i = 0; i < length; ++i) ChainBlock_[i % 8] ^= iv[i];
    IVSet = true;
}

void TBlowfish::SetIVFromText(const Text& iv) {
    SetIV(reinterpret_cast<const uint8*>(iv.data()), iv.size());
}

void TBlowfish::SetIVFromBytes(const uint8* iv, int32, int32 length) {
    SetIV(iv, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void TBlowfish::CheckReady() const {
    if (!KeySet) throw EKeyError(kBlowfishKeyNotSet);
    if (CipherMode_ != ECB && !IVSet) throw EKeyError(kBlowfishIVNotSet);
}

// B is the core's WorkBlock, C the chaining register, S the save area.
void TBlowfish::EncryptBlockInMode() {
    uint8* B = Core->WorkBlock;
    uint8* C = ChainBlock_;
    uint8* S = SaveBlock;
    switch (CipherMode_) {
    case ECB:
        EncryptWorkBlock(*Core);
        break;
    case CBC: // B := E(B XOR C); C := B
        Xor8(B, B, C);
        EncryptWorkBlock(*Core);
        std::memcpy(C, B, 8);
        break;
    case CFB: // S := B; C := E(C); B := S XOR C; C := B
    case OFB: // S := B; C := E(C); B := S XOR C
        std::memcpy(S, B, 8);
        std::memcpy(B, C, 8);
        EncryptWorkBlock(*Core);
        std::memcpy(C, B, 8);
        Xor8(B, S, C);
        if (CipherMode_ == CFB) std::memcpy(C, B, 8);
        break;
    }
}

void TBlowfish::DecryptBlockInMode() {
    uint8* B = Core->WorkBlock;
    uint8* C = ChainBlock_;
    uint8* S = SaveBlock;
    switch (CipherMode_) {
    case ECB:
        DecryptWorkBlock(*Core);
        break;
    case CBC: // S := B; B := D(B) XOR C; C := S
        std::memcpy(S, B, 8);
        DecryptWorkBlock(*Core);
        Xor8(B, B, C);
        std::memcpy(C, S, 8);
        break;
    case CFB: // S := B; C := E(C); B := S XOR C; C := S
    case OFB: // as encryption
        std::memcpy(S, B, 8);
        std::memcpy(B, C, 8);
        EncryptWorkBlock(*Core);
        std::memcpy(C, B, 8);
        Xor8(B, S, C);
        if (CipherMode_ == CFB) std::memcpy(C, S, 8);
        break;
    }
}

void TBlowfish::TransformBlocks(uint8* data, std::size_t count, bool encrypt) {
    const std::size_t blocks = count / 8;
    if (CipherMode_ == ECB) return BlowfishBlocksECB(*Core, data, data, blocks, encrypt);
    if (!encrypt && CipherMode_ == CBC)
        return BlowfishBlocksCBCDecrypt(*Core, ChainBlock_, data, data, blocks);
    if (!encrypt && CipherMode_ == CFB)
        return BlowfishBlocksCFBDecrypt(*Core, ChainBlock_, data, data, blocks);
    // The serial directions, on the path the core chooses.
    const TChainedStep step = CipherMode_ == OFB   ? TChainedStep::OFB
                              : CipherMode_ == CBC ? TChainedStep::CBCEncrypt
                                                   : TChainedStep::CFBEncrypt;
    BlowfishBlocksChained(*Core, ChainBlock_, data, data, blocks, step);
}

void TBlowfish::BufferBlocks(int32 count, bool encrypt) {
    CheckReady();
    if (count <= 0 || count % 8 != 0 || count > kChunkSize + 8) throw EInputError(kBlowfishBufferCount);
    BufferOut = WorkBuffer;
    TransformBlocks(BufferOut, static_cast<std::size_t>(count), encrypt);
}

void TBlowfish::EncryptBufferBlocks(int32 count) {
    BufferBlocks(count, true);
}

void TBlowfish::DecryptBufferBlocks(int32 count) {
    BufferBlocks(count, false);
}

} // namespace ruririvuda
