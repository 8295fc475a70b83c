// Blowfish: the core (TBlowCore, over the engine's Blowfish tables and key schedule), the component
// TBlowfish with its four modes, chaining register and working buffer, and its padded text, file and
// stream operations with the component's own Base64 text form. TBlowfish is also the Blowfish service:
// it implements IBlowfish, and its AddRef and Release do not count.
//
// Sources: BlowfishCore.cpp (core, many-block paths), BlowfishModes.cpp (keys, IVs, mode steps,
// buffer operations), BlowfishStrings.cpp (text form, texts), BlowfishFiles.cpp (files, streams).
#pragma once

#include <cstddef>
#include <memory>

#include <RURirivuda/Interfaces.h>

#include "engine/LbCipher.h"
#include "platform/Component.h"

namespace ruririvuda {

// ---- core ----

// The expanded key (PArray, SBox, from TBlowfishTables) and the block being transformed. LeftHalf and
// RightHalf designate the pair EncryptHalves and DecryptHalves transform; they are set anew before
// every use. The block operations read WorkBlock's halves big-endian into Halves, point LeftHalf and
// RightHalf there, transform and write the halves back the same way.
struct TBlowCore : TBlowfishTables {
    uint8 WorkBlock[8];
    uint32* LeftHalf;
    uint32* RightHalf;
    uint32 Halves[2];
};

// Copies the initial P-array and S-boxes into the core.
void LoadInitialTables(TBlowCore& core);
// The published key schedule over key[0 .. length-1]; 1 <= length <= 56 (the component checks it).
void ExpandKey(TBlowCore& core, const uint8* key, int32 length);
// Encrypt or decrypt the pair (*LeftHalf, *RightHalf) in place.
void EncryptHalves(TBlowCore& core);
void DecryptHalves(TBlowCore& core);
// Encrypt or decrypt WorkBlock in place, halves big-endian: bytes b0 .. b7 give L = b0b1b2b3,
// R = b4b5b6b7.
void EncryptWorkBlock(TBlowCore& core);
void DecryptWorkBlock(TBlowCore& core);

// Many 8-byte blocks from in to out (the same buffer, or buffers that do not overlap), for the modes
// whose blocks are independent. Each gives exactly the block-by-block result; the interleaved path
// keeps several blocks in flight and is used unless fast paths are switched off.
void BlowfishBlocksECB(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t blocks,
                       bool encrypt);
// CBC decryption: out[i] = D(in[i]) XOR in[i-1], in[-1] being chain8; chain8 ends as the last cipher
// block.
void BlowfishBlocksCBCDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks);
// CFB decryption: out[i] = in[i] XOR E(in[i-1]), in[-1] being chain8; chain8 ends as the last cipher
// block, as the block-by-block steps leave it.
void BlowfishBlocksCFBDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks);
// The serial directions on words, for the component's fast path: CBC encryption (C := E(B XOR C)),
// CFB encryption (C := E(C); B := B XOR C; C := B) and OFB either way (C := E(C); B := B XOR C).
// chain8 ends as the block-by-block steps leave it.
enum class TChainedStep : uint8 { CBCEncrypt, CFBEncrypt, OFB };
void BlowfishBlocksChained(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                           std::size_t blocks, TChainedStep step);
// The many-block paths: one block at a time (fast paths switched off), four blocks in flight and the
// serial directions on shifts (where BMI1 is missing or switched off), or the same on BMI1's bit-field
// extract (BlowfishCoreBmi1.cpp). BlowfishPath() chooses once (and again after SetFastPathsAllowed or
// SetCpuFeatureAllowed); BlowfishProvider() names the choice: "portable", "interleaved" or "bextr".
enum class TBlowfishPath : uint8 { Portable, Interleaved, Bextr };
TBlowfishPath BlowfishPath();
const char* BlowfishProvider();

// ---- component ----

// The unit's message texts.
inline constexpr const char* kBlowfishKeyLength = "Blowfish: Key must be between 1 and 56 bytes";
inline constexpr const char* kBlowfishKeyNotSet = "Blowfish: Key not set";
inline constexpr const char* kBlowfishIVNotSet = "Blowfish: IV not set";
inline constexpr const char* kBlowfishTooShort = "Blowfish: Input not valid - too short";
inline constexpr const char* kBlowfishBadPadding = "Blowfish: Input not valid - bad padding";
inline constexpr const char* kBlowfishBufferCount =
    "Blowfish: Buffer count must be a positive multiple of 8, at most 4104";
inline constexpr const char* kBlowfishBase64 = "Blowfish: Error converting from Base64 - invalid character";
inline constexpr const char* kBlowfishInputFile = "Blowfish: Input file not found";
inline constexpr const char* kBlowfishOutputFile = "Blowfish: Could not open output file";
inline constexpr const char* kBlowfishWriteError = "Blowfish: Error writing output file";

enum TCipherMode : uint8 { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
enum TStringMode : uint8 { smEncode = 0, smNormal = 1 };

// The component's own Base64 form: alphabet "+-0123456789A..Za..z", bits packed as in RFC 4648, no
// padding characters. n bytes give ceil(4n/3) characters; m characters give floor(3m/4) bytes, the
// left-over bits dropped unchecked. Decoding raises EConvertError "Blowfish: Error converting from
// Base64 - invalid character" for any character outside the alphabet.
Text BlowfishBase64Encode(const Text& bytes);
Text BlowfishBase64Decode(const Text& text);

// The pad count of a padded cipher text's last decrypted block: n (1 to 8) when its last n bytes all
// hold n, as every writer leaves them; 0 for any other block, which only a wrong key or damaged data
// gives. The block is plain text: it is looked at as a whole, without a branch on each byte.
int32 BlowfishPadCount(const uint8* lastBlock8);

// Blowfish in one of four modes with full 64-bit feedback. The chaining register runs on from one
// operation to the next and is reset only by setting an IV. A component is used by one thread at a
// time. As a service object it lives until the process ends: AddRef and Release answer -1 and never
// destroy it, so its key state is wiped when the module stops instead (WipeEveryBlowfishKey); a new
// key overwrites the old schedule in place.
//
// Errors: EKeyError ("Blowfish: Key must be between 1 and 56 bytes", "Blowfish: Key not set",
// "Blowfish: IV not set"), raised before any data or chain state changes; EInputError for cipher
// text that is not whole 8-byte blocks or whose last block holds no padding a writer leaves (then none
// of that block is written); EFileError for files that cannot be opened, created or written;
// EConvertError from the text form.
class TBlowfish : public TComponent, public IBlowfish {
public:
    // The working buffer: 4096 bytes of data and up to 8 padding bytes, plus one spare byte.
    static constexpr int32 kWorkBufferSize = 4105;
    static constexpr int32 kChunkSize = 4096;

    explicit TBlowfish(TComponent* owner = nullptr);
    ~TBlowfish() override;

    // Answers for IBlowfish and IUnknown, adding no reference.
    int32 RURIRIVUDA_CALL QueryInterface(const TGUID& iid, void** out) override;
    int32 RURIRIVUDA_CALL AddRef() override { return -1; }
    int32 RURIRIVUDA_CALL Release() override { return -1; }

    // A key of 1 to 56 bytes; a new key keeps the IV state and the chain.
    void RURIRIVUDA_CALL SetKeyFromText(const Text& key) override;
    // Bytes key[0 .. length-1]; high (the array's upper bound) is not consulted.
    void RURIRIVUDA_CALL SetKeyFromBytes(const uint8* key, int32 high, int32 length) override;
    // Any length: the bytes are XOR-folded onto eight zero bytes; the chain restarts from them.
    void RURIRIVUDA_CALL SetIVFromText(const Text& iv) override;
    void RURIRIVUDA_CALL SetIVFromBytes(const uint8* iv, int32 high, int32 length) override;
    // Transform the first count bytes of WorkBuffer in place. count must be a positive multiple of 8
    // of at most 4104; anything else raises EInputError before any change.
    void RURIRIVUDA_CALL EncryptBufferBlocks(int32 count) override;
    void RURIRIVUDA_CALL DecryptBufferBlocks(int32 count) override;

    // The padded file and stream forms (BlowfishFiles.cpp).
    void RURIRIVUDA_CALL EncryptFileTo(const Text& inFile, const Text& outFile) override;
    void RURIRIVUDA_CALL DecryptFileTo(const Text& inFile, const Text& outFile) override;
    void RURIRIVUDA_CALL EncryptStreamTo(TStream& in, TStream& out) override;
    void RURIRIVUDA_CALL DecryptStreamTo(TStream& in, TStream& out) override;
    // The stream forms with the file forms' answer to an empty input: encrypting it gives one block of
    // padding, decrypting it is refused as too short. For callers that stand for files on streams.
    void EncryptStreamAsFile(TStream& in, TStream& out);
    void DecryptStreamAsFile(TStream& in, TStream& out);
    // The padded text forms, raw or in the Base64 form by StringMode (BlowfishStrings.cpp).
    void RURIRIVUDA_CALL EncryptText(const Text& in, Text& out) override;
    void RURIRIVUDA_CALL DecryptText(const Text& in, Text& out) override;

    TCipherMode CipherMode() const { return CipherMode_; }
    void SetCipherMode(TCipherMode mode) { CipherMode_ = mode; }
    TStringMode StringMode() const { return StringMode_; }
    void SetStringMode(TStringMode mode) { StringMode_ = mode; }

    // Raises EKeyError without a key, and in CBC, CFB and OFB without an IV.
    void CheckReady() const;
    // One block step in the current mode on the core's WorkBlock.
    void EncryptBlockInMode();
    void DecryptBlockInMode();

    // The chaining register: the IV, then the running chain value.
    const uint8* ChainBlock() const { return ChainBlock_; }

    uint8 WorkBuffer[kWorkBufferSize]{};

private:
    friend void WipeEveryBlowfishKey() noexcept;
    // Wipes the key schedule, the chaining register, the save area and the working buffer; the
    // component is then as a new one, without key or IV (mode and text form stay).
    void ForgetKey() noexcept;
    void SetKey(const uint8* key, int64 length);
    void SetIV(const uint8* iv, std::size_t length);
    // count bytes (a multiple of 8) of data in place in the current mode, as the block steps one by
    // one would; the independent modes go through the many-block paths.
    void TransformBlocks(uint8* data, std::size_t count, bool encrypt);
    void BufferBlocks(int32 count, bool encrypt);
    // The chunk loop of the file and stream forms.
    void EncryptChunks(TStream& in, TStream& out, int64 size, bool fileForm);
    void DecryptChunks(TStream& in, TStream& out, int64 size, bool fileForm);
    // The stream forms; emptyAsFile gives an empty input the file forms' answer.
    void EncryptStream(TStream& in, TStream& out, bool emptyAsFile);
    void DecryptStream(TStream& in, TStream& out, bool emptyAsFile);

    std::unique_ptr<TBlowCore> Core;
    bool KeySet = false;
    bool IVSet = false;
    uint8 ChainBlock_[8]{};
    uint8 SaveBlock[8]{};
    uint8* BufferOut = nullptr;
    TCipherMode CipherMode_ = ECB;
    TStringMode StringMode_ = smEncode;
    // The list of live components WipeEveryBlowfishKey walks.
    TBlowfish* LivePrev = nullptr;
    TBlowfish* LiveNext = nullptr;
};

// Forgets the key state of every live component (ForgetKey): the module's stop runs it, since the
// service objects it handed out are never destroyed and their keys must not outlive it.
void WipeEveryBlowfishKey() noexcept;

} // namespace ruririvuda
