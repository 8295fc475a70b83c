// The service interfaces. Slots 0 to 2 are those of IUnknown; each interface's operations follow in the
// order below, which is the order of its slots. Interfaces declare no destructor: objects end through
// Release.
#pragma once

#include <memory>

#include "Streams.h"
#include "Types.h"

namespace ruririvuda {

// {00000000-0000-0000-C000-000000000046}
constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {DE15E16F-78B8-4CA6-99F0-3865AB2148DF}
constexpr TGUID IID_IHash = {0xDE15E16F, 0x78B8, 0x4CA6, {0x99, 0xF0, 0x38, 0x65, 0xAB, 0x21, 0x48, 0xDF}};
// {A070D82D-3EEB-49C6-9509-57137FC53A11}
constexpr TGUID IID_ICRC32 = {0xA070D82D, 0x3EEB, 0x49C6, {0x95, 0x09, 0x57, 0x13, 0x7F, 0xC5, 0x3A, 0x11}};
// {B31B52C0-A7A3-4537-AA39-CDFB85BC5ECB}
constexpr TGUID IID_ICrypto = {0xB31B52C0, 0xA7A3, 0x4537, {0xAA, 0x39, 0xCD, 0xFB, 0x85, 0xBC, 0x5E, 0xCB}};
// {E30133C1-D050-47AA-A681-BBA3A9BFE70D}
constexpr TGUID IID_IBase64 = {0xE30133C1, 0xD050, 0x47AA, {0xA6, 0x81, 0xBB, 0xA3, 0xA9, 0xBF, 0xE7, 0x0D}};
// {94950EBC-CFF5-4FDB-A872-460FCC0A1EDB}
constexpr TGUID IID_ICompress = {
    0x94950EBC, 0xCFF5, 0x4FDB, {0xA8, 0x72, 0x46, 0x0F, 0xCC, 0x0A, 0x1E, 0xDB}};
// {DAFE380C-D25B-4E01-A2EE-6E6D51B198E3}
constexpr TGUID IID_ISignature = {
    0xDAFE380C, 0xD25B, 0x4E01, {0xA2, 0xEE, 0x6E, 0x6D, 0x51, 0xB1, 0x98, 0xE3}};
// {28E364D5-872E-46C9-AEB3-72C5813C07B0}
constexpr TGUID IID_IBlowfish = {
    0x28E364D5, 0x872E, 0x46C9, {0xAE, 0xB3, 0x72, 0xC5, 0x81, 0x3C, 0x07, 0xB0}};

class IUnknown {
public:
    // Stores a new reference to the requested interface in out and answers 0, or stores null and
    // answers 0x80004002.
    virtual int32 RURIRIVUDA_CALL QueryInterface(const TGUID& iid, void** out) = 0;
    virtual int32 RURIRIVUDA_CALL AddRef() = 0;
    virtual int32 RURIRIVUDA_CALL Release() = 0;

protected:
    ~IUnknown() = default;
};

// Digests of files, streams and texts: MD5 and SHA-1 as uppercase hex, CRC-32 as unsigned decimal.
// DigestOfStream reads from the stream's position to its end and leaves it there.
class IHash : public IUnknown {
public:
    virtual Text RURIRIVUDA_CALL DigestOfFile(const Text& fileName) = 0;
    virtual Text RURIRIVUDA_CALL DigestOfStream(TStream& stream) = 0;
    virtual Text RURIRIVUDA_CALL DigestOfText(const Text& text) = 0;

protected:
    ~IHash() = default;
};

class ICRC32 : public IHash {
public:
    // The complement of the CRC register run over the whole file from seed (0 stands for 0xFFFFFFFF).
    virtual uint32 RURIRIVUDA_CALL SeededFileChecksum(const Text& fileName, uint32 seed) = 0;

protected:
    ~ICRC32() = default;
};

// AES-256 under the module's pass phrase; CBC from LoadAES, ECB from LoadAESECB.
class ICrypto : public IUnknown {
public:
    virtual void RURIRIVUDA_CALL FileDecrypt(const Text& inFile, const Text& outFile) = 0;
    virtual void RURIRIVUDA_CALL StreamDecrypt(TStream& in, TStream& out) = 0;
    virtual Text RURIRIVUDA_CALL TextDecrypt(const Text& base64) = 0;
    virtual void RURIRIVUDA_CALL FileEncrypt(const Text& inFile, const Text& outFile) = 0;
    virtual void RURIRIVUDA_CALL StreamEncrypt(TStream& in, TStream& out) = 0;
    virtual Text RURIRIVUDA_CALL TextEncrypt(const Text& plain) = 0;

protected:
    ~ICrypto() = default;
};

class IBase64 : public IUnknown {
public:
    virtual Text RURIRIVUDA_CALL EncodeText(const Text& text) = 0;
    virtual Text RURIRIVUDA_CALL DecodeText(const Text& base64) = 0;
    virtual void RURIRIVUDA_CALL EncodeStream(TStream& in, TStream& out) = 0;
    virtual void RURIRIVUDA_CALL DecodeStream(TStream& in, TStream& out) = 0;
    virtual Text RURIRIVUDA_CALL DecodeBillData(const Text& billData) = 0;

protected:
    ~IBase64() = default;
};

// zlib compression in the size-prefixed layout: 8-byte uncompressed size, then the zlib stream.
class ICompress : public IUnknown {
public:
    virtual void RURIRIVUDA_CALL CompressStream(TStream& src, TStream& dst, TCompressionLevel level) = 0;
    virtual void RURIRIVUDA_CALL DecompressStream(TStream& src, TStream& dst) = 0;
    virtual std::unique_ptr<TStream> RURIRIVUDA_CALL CompressTextToStream(const Text& text,
                                                                          TCompressionLevel level) = 0;
    virtual Text RURIRIVUDA_CALL DecompressStreamToText(TStream& src) = 0;
    virtual void RURIRIVUDA_CALL CompressFile(const Text& src, const Text& dst, TCompressionLevel level) = 0;
    virtual void RURIRIVUDA_CALL DecompressFile(const Text& src, const Text& dst) = 0;
    virtual void RURIRIVUDA_CALL CompressFileInPlace(const Text& fileName, TCompressionLevel level) = 0;
    virtual void RURIRIVUDA_CALL DecompressFileInPlace(const Text& fileName) = 0;
    virtual void RURIRIVUDA_CALL CompressTextToFile(const Text& text, const Text& dst,
                                                    TCompressionLevel level) = 0;
    virtual Text RURIRIVUDA_CALL DecompressFileToText(const Text& src) = 0;

protected:
    ~ICompress() = default;
};

// AES-CBC encryption followed by a DSA signature trailer, and the reverse.
class ISignature : public IUnknown {
public:
    virtual Text RURIRIVUDA_CALL GetX() = 0;
    virtual Text RURIRIVUDA_CALL GetY() = 0;
    virtual void RURIRIVUDA_CALL SetX(const Text& hex) = 0;
    virtual void RURIRIVUDA_CALL SetY(const Text& hex) = 0;
    virtual Text RURIRIVUDA_CALL GetG() = 0;
    virtual Text RURIRIVUDA_CALL GetP() = 0;
    virtual Text RURIRIVUDA_CALL GetQ() = 0;
    virtual void RURIRIVUDA_CALL SetG(const Text& hex) = 0;
    virtual void RURIRIVUDA_CALL SetP(const Text& hex) = 0;
    virtual void RURIRIVUDA_CALL SetQ(const Text& hex) = 0;
    virtual bool RURIRIVUDA_CALL CreateDomainParameters() = 0;
    virtual void RURIRIVUDA_CALL CreateKeys() = 0;
    virtual void RURIRIVUDA_CALL SignFileInPlace(const Text& fileName) = 0;
    virtual void RURIRIVUDA_CALL SignStreamInPlace(TStream& stream) = 0;
    virtual Text RURIRIVUDA_CALL SignTextToHex(const Text& text) = 0;
    virtual bool RURIRIVUDA_CALL VerifyFileInPlace(const Text& fileName) = 0;
    virtual bool RURIRIVUDA_CALL VerifyStreamInPlace(TStream& stream) = 0;
    virtual bool RURIRIVUDA_CALL VerifyHexText(Text& text) = 0;

protected:
    ~ISignature() = default;
};

// Blowfish in ECB, CBC, CFB or OFB mode. Its AddRef and Release do not count (both answer -1).
class IBlowfish : public IUnknown {
public:
    virtual void RURIRIVUDA_CALL SetKeyFromText(const Text& key) = 0;
    virtual void RURIRIVUDA_CALL SetKeyFromBytes(const uint8* key, int32 high, int32 length) = 0;
    virtual void RURIRIVUDA_CALL SetIVFromText(const Text& iv) = 0;
    virtual void RURIRIVUDA_CALL SetIVFromBytes(const uint8* iv, int32 high, int32 length) = 0;
    virtual void RURIRIVUDA_CALL EncryptBufferBlocks(int32 count) = 0;
    virtual void RURIRIVUDA_CALL DecryptBufferBlocks(int32 count) = 0;
    virtual void RURIRIVUDA_CALL EncryptFileTo(const Text& inFile, const Text& outFile) = 0;
    virtual void RURIRIVUDA_CALL DecryptFileTo(const Text& inFile, const Text& outFile) = 0;
    virtual void RURIRIVUDA_CALL EncryptStreamTo(TStream& in, TStream& out) = 0;
    virtual void RURIRIVUDA_CALL DecryptStreamTo(TStream& in, TStream& out) = 0;
    virtual void RURIRIVUDA_CALL EncryptText(const Text& in, Text& out) = 0;
    virtual void RURIRIVUDA_CALL DecryptText(const Text& in, Text& out) = 0;

protected:
    ~IBlowfish() = default;
};

} // namespace ruririvuda
