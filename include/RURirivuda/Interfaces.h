// The service interfaces. Slots 0 to 2 are those of IUnknown; each interface's operations follow in the
// order below, which is the order of its slots. Interfaces declare no destructor: objects end through
// Release.
//
// Errors are the exception types of Exceptions.h and reach the host unchanged. "The file layer's errors"
// are EFOpenError (a file that cannot be opened), EFCreateError (one that cannot be created), EReadError
// and EWriteError; their messages name the file. A host stream's own exceptions pass through as they are.
// A service object serves one thread at a time unless its comment says otherwise.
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
    // Stores a new reference to the requested interface in out and answers 0 (S_OK_RESULT), or stores
    // null and answers 0x80004002 (E_NOINTERFACE_RESULT); a null out answers the latter. Raises nothing.
    virtual int32 RURIRIVUDA_CALL QueryInterface(const TGUID& iid, void** out) = 0;
    // Takes one more reference; answers the new count (IBlowfish answers -1 and counts nothing).
    virtual int32 RURIRIVUDA_CALL AddRef() = 0;
    // Gives one reference back; the last one destroys the object. Answers the count left (IBlowfish: -1).
    virtual int32 RURIRIVUDA_CALL Release() = 0;

protected:
    ~IUnknown() = default;
};

// Digests of files, streams and texts: MD5 (32) and SHA-1 (40) as uppercase hex digits; CRC-32 as the
// unsigned checksum in decimal ("0" to "4294967295"). No operation raises an error of its own.
// The CRC-32 service holds no state and may be used from several threads at once.
class IHash : public IUnknown {
public:
    // Reads the whole named file from its first byte; the file is closed again on every path.
    // Raises the file layer's errors (EFOpenError for a missing or unreadable file).
    virtual Text RURIRIVUDA_CALL DigestOfFile(const Text& fileName) = 0;
    // Reads from the stream's current position to its end (it is not rewound first) and leaves it at
    // its end. The stream's read errors pass through.
    virtual Text RURIRIVUDA_CALL DigestOfStream(TStream& stream) = 0;
    // Reads every byte of the text, zero bytes included. Raises nothing.
    virtual Text RURIRIVUDA_CALL DigestOfText(const Text& text) = 0;

protected:
    ~IHash() = default;
};

class ICRC32 : public IHash {
public:
    // Reads the whole named file: the complement of the CRC register started at seed (0 stands for
    // 0xFFFFFFFF, so 0 gives DigestOfFile's number). Raises the file layer's errors.
    virtual uint32 RURIRIVUDA_CALL SeededFileChecksum(const Text& fileName, uint32 seed) = 0;

protected:
    ~ICRC32() = default;
};

// AES-256 under the module's pass phrase (the Passphrase setting, read when the service is created):
// CBC from LoadAES, ECB from LoadAESECB. For N plain bytes ECB writes 16*(N/16+1) bytes, CBC 16 more.
// Decryption raises ECipherException "Invalid file format" for a cipher text shorter than one block
// (ECB) or two (CBC), or whose final block decrypts to one no encryption writes: a count above 15 or a
// non-zero byte between the real bytes and the count (a wrong pass phrase or damaged data); bytes after
// the last whole block are ignored. The layouts carry no integrity check: about one wrong pass phrase in
// 255 still gives a final block of the layout, and damage that does not reach the final block goes
// unnoticed.
class ICrypto : public IUnknown {
public:
    // Reads inFile from its start, creates or replaces outFile with the plain bytes through a replacing
    // file. Raises the file layer's errors and ECipherException; on a failure outFile is as it was.
    virtual void RURIRIVUDA_CALL FileDecrypt(const Text& inFile, const Text& outFile) = 0;
    // Rewinds in and empties out, then reads all of in and writes the plain bytes into out; both are
    // left at their ends. Raises ECipherException and the streams' errors (out may hold a part then).
    virtual void RURIRIVUDA_CALL StreamDecrypt(TStream& in, TStream& out) = 0;
    // Decodes the Base64 text and decrypts it; the empty text comes back as it is. Raises Exception
    // "Invalid Base64 Character" (a character outside '+'..'z' such as a space or line break, or a length
    // that is not a multiple of 4) and ECipherException.
    virtual Text RURIRIVUDA_CALL TextDecrypt(const Text& base64) = 0;
    // Reads inFile from its start, creates or replaces outFile with the cipher text through a replacing
    // file. Raises the file layer's errors; on a failure outFile is as it was.
    virtual void RURIRIVUDA_CALL FileEncrypt(const Text& inFile, const Text& outFile) = 0;
    // Rewinds in and empties out, then encrypts all of in into out; both are left at their ends.
    // The streams' errors pass through.
    virtual void RURIRIVUDA_CALL StreamEncrypt(TStream& in, TStream& out) = 0;
    // The cipher text of every byte of plain (the empty text included) as RFC 4648 Base64. Raises nothing.
    virtual Text RURIRIVUDA_CALL TextEncrypt(const Text& plain) = 0;

protected:
    ~ICrypto() = default;
};

// Base64 of RFC 4648 ('=' padding, no line breaks), and the decoding of compressed bill data. Holds no
// state: may be used from several threads at once.
class IBase64 : public IUnknown {
public:
    // The Base64 form of every byte of text ("abc" gives "YWJj"). Raises nothing.
    virtual Text RURIRIVUDA_CALL EncodeText(const Text& text) = 0;
    // The bytes of a Base64 text, four characters at a time. Raises Exception "Invalid Base64 Character"
    // for a character outside '+'..'z' (a space, a line break) or a length that is not a multiple of 4;
    // other characters inside that range are not checked.
    virtual Text RURIRIVUDA_CALL DecodeText(const Text& base64) = 0;
    // Reads in from its position to its end and writes the characters at out's position; neither is
    // repositioned. The streams' errors pass through.
    virtual void RURIRIVUDA_CALL EncodeStream(TStream& in, TStream& out) = 0;
    // As EncodeStream, decoding. Raises Exception "Invalid Base64 Character" as DecodeText; what was
    // written before the failing read stays in out.
    virtual void RURIRIVUDA_CALL DecodeStream(TStream& in, TStream& out) = 0;
    // Base64 with '-' padding (other characters, '=' too, skipped) of an LZO1X stream: its decompressed
    // bytes, at most 250 times the decoded count; bytes after its end marker are ignored. Anything else answers
    // the 24 GBK bytes of "帐单数据信息解压缩失败！" (compare with them); only exhausted memory raises.
    virtual Text RURIRIVUDA_CALL DecodeBillData(const Text& billData) = 0;

protected:
    ~IBase64() = default;
};

// zlib compression in the size-prefixed layout: the 8-byte little-endian signed uncompressed size, then
// the zlib stream at the level (clNone stored, clFastest 1, clDefault zlib's default, clMax 9); a level
// above 3 raises Exception "Invalid compression level N (...)" before anything is written. Decompressing
// raises Exception "Error: Unknow File Type! DeCompress Failed!" under 8 bytes; a size field of 0 gives an
// empty result; Exception "Invalid compressed data: the size field is negative", "...: the zlib stream is
// damaged (the reason)" (a wrong or missing checksum, more bytes than the size field, bytes after the
// stream, any other damage) or "...: it ends before the size its size field records". Files are written
// through a replacing file: on any error the target is as it was. Holds no state: may be used from
// several threads at once.
class ICompress : public IUnknown {
public:
    // Reads all of src (rewound first; left at its end) and writes the layout at dst's position; dst is
    // neither emptied nor rewound and ends after the zlib stream.
    virtual void RURIRIVUDA_CALL CompressStream(TStream& src, TStream& dst, TCompressionLevel level) = 0;
    // Reads src from its start and writes exactly the size field's count of bytes at dst's position; the
    // zlib stream must end there, with its checksum, at the end of src. What was written before an error
    // stays in dst.
    virtual void RURIRIVUDA_CALL DecompressStream(TStream& src, TStream& dst) = 0;
    // A new in-memory stream holding the layout of text, positioned at its end; the caller owns it.
    virtual std::unique_ptr<TStream> RURIRIVUDA_CALL CompressTextToStream(const Text& text,
                                                                          TCompressionLevel level) = 0;
    // Reads src from its start: the decompressed bytes as a text.
    virtual Text RURIRIVUDA_CALL DecompressStreamToText(TStream& src) = 0;
    // Reads the file src (other writers shut out), creates or replaces dst with the layout. Raises the
    // file layer's errors too.
    virtual void RURIRIVUDA_CALL CompressFile(const Text& src, const Text& dst, TCompressionLevel level) = 0;
    // Reads the file src, creates or replaces dst with the decompressed bytes. Raises the file layer's
    // errors too.
    virtual void RURIRIVUDA_CALL DecompressFile(const Text& src, const Text& dst) = 0;
    // Replaces the file by its compressed layout, holding it locked meanwhile; the file changes only if
    // the whole operation succeeded (a missing, read-only or locked file raises EFOpenError).
    virtual void RURIRIVUDA_CALL CompressFileInPlace(const Text& fileName, TCompressionLevel level) = 0;
    // Replaces the file by its decompressed bytes, as CompressFileInPlace; on any error (EFOpenError
    // included) the file keeps its old content.
    virtual void RURIRIVUDA_CALL DecompressFileInPlace(const Text& fileName) = 0;
    // Creates or replaces dst with the layout of text. Raises the file layer's errors.
    virtual void RURIRIVUDA_CALL CompressTextToFile(const Text& text, const Text& dst,
                                                    TCompressionLevel level) = 0;
    // Reads the file src: the decompressed bytes as a text. Raises the file layer's errors too.
    virtual Text RURIRIVUDA_CALL DecompressFileToText(const Text& src) = 0;

protected:
    ~ICompress() = default;
};

// AES-256-CBC encryption under the module's pass phrase (read when the service is created), followed by
// a 40-byte trailer: the DSA signature r, s (20 bytes each, least significant byte first) of the SHA-1
// of the whole cipher text; and the reverse. Numbers travel as hex texts, two uppercase digits per
// byte, least significant byte first ("3412" is 0x1234); a number never set is the empty text. A setter
// skips non-hex characters; a text without digits sets zero ("00"). The key size follows p: 512, 768 or
// 1024 bits, the smallest that holds it. A setter given a longer number than DSA takes (p, g, y over
// 1024 bits; q, x over 160) raises Exception naming the number and the limit, and sets nothing. p, q
// and g live with the signing key and are shared with the verifying key before every use. With the
// module's SignatureDigest setting "empty" (RURIRIVUDA_SIGNATURE_DIGEST=empty), trailers sign the SHA-1
// of no bytes instead, which covers nothing of the data, and verification accepts such trailers too.
class ISignature : public IUnknown {
public:
    // The private number x, as hex text. Raises nothing.
    virtual Text RURIRIVUDA_CALL GetX() = 0;
    // The public number y, as hex text. Raises nothing.
    virtual Text RURIRIVUDA_CALL GetY() = 0;
    // Sets x from hex text (see above).
    virtual void RURIRIVUDA_CALL SetX(const Text& hex) = 0;
    // Sets y from hex text; a host that only verifies sets p, q, g and y.
    virtual void RURIRIVUDA_CALL SetY(const Text& hex) = 0;
    // The domain parameters g, p and q, as hex texts. Raise nothing.
    virtual Text RURIRIVUDA_CALL GetG() = 0;
    virtual Text RURIRIVUDA_CALL GetP() = 0;
    virtual Text RURIRIVUDA_CALL GetQ() = 0;
    // Set g, p and q from hex texts (see above).
    virtual void RURIRIVUDA_CALL SetG(const Text& hex) = 0;
    virtual void RURIRIVUDA_CALL SetP(const Text& hex) = 0;
    virtual void RURIRIVUDA_CALL SetQ(const Text& hex) = 0;
    // Generates new p (512 bits, whatever was set before), q and g; answers false when the search was
    // exhausted. Raises Exception "DSA PQG parameter failure" for an error while generating.
    virtual bool RURIRIVUDA_CALL CreateDomainParameters() = 0;
    // Draws a new x and computes y = g^x mod p. Raises Exception "DSA XY parameter failure" when p, q or
    // g is missing.
    virtual void RURIRIVUDA_CALL CreateKeys() = 0;
    // Replaces the file, held locked, by its signed layout (cipher text, then r and s); on any error it is
    // unchanged. Raises Exception "DSA Signature failure" without p, q, g and x, and the file layer's
    // errors (EFOpenError for a missing, read-only or locked file).
    virtual void RURIRIVUDA_CALL SignFileInPlace(const Text& fileName) = 0;
    // As SignFileInPlace on the stream's whole content (rewound first), overwritten from its start; the
    // stream ends at its end. On a signing error its bytes are unchanged.
    virtual void RURIRIVUDA_CALL SignStreamInPlace(TStream& stream) = 0;
    // The signed layout of text's bytes as hex text, two uppercase digits per byte (144 digits for the
    // empty text). Raises Exception "DSA Signature failure" without p, q, g and x.
    virtual Text RURIRIVUDA_CALL SignTextToHex(const Text& text) = 0;
    // Checks the trailer against the SHA-1 of the cipher text with p, q, g, y: if it holds, replaces the
    // file by the plain bytes and answers true, else answers false. Raises ECipherException "Invalid file
    // format" (trailer held, cipher text out of layout), EReadError under 40 bytes, the open errors. The
    // file is read twice (digest, then plain bytes) and never held in memory.
    virtual bool RURIRIVUDA_CALL VerifyFileInPlace(const Text& fileName) = 0;
    // As VerifyFileInPlace on the stream's whole content (rewound first); when true the stream is
    // emptied and holds the plain bytes; when false, or on a decryption error, its bytes are unchanged.
    virtual bool RURIRIVUDA_CALL VerifyStreamInPlace(TStream& stream) = 0;
    // Reads text as hex pairs (either case) and verifies those bytes; text is replaced by the plain
    // bytes when the answer is true, by the decoded signed bytes when false. Raises EConvertError for a
    // pair that is not hex, and VerifyStreamInPlace's errors; text is then unchanged.
    virtual bool RURIRIVUDA_CALL VerifyHexText(Text& text) = 0;

protected:
    ~ISignature() = default;
};

// Blowfish in ECB, CBC, CFB or OFB mode; through this interface alone, ECB (where the IV changes
// nothing) with the component's own Base64 text form (alphabet "+-0-9A-Za-z", no padding). Plain data is
// padded with 1 to 8 bytes of the pad count (PKCS #7 with 8-byte blocks). The chaining value runs on from one
// operation to the next until an IV is set again. Every transforming operation raises EKeyError "Blowfish:
// Key not set" without a key (and "Blowfish: IV not set" without an IV in a chained mode), except the
// stream forms given an empty input. Output files are written through a replacing file: on any error
// they are as they were. Its AddRef and Release count nothing (both answer -1): the object lives until the
// process ends, so obtain it once.
class IBlowfish : public IUnknown {
public:
    // The key from the text's bytes, 1 to 56 of them; else raises EKeyError "Blowfish: Key must be
    // between 1 and 56 bytes" and the previous key stays. Keeps the IV and chaining value.
    virtual void RURIRIVUDA_CALL SetKeyFromText(const Text& key) = 0;
    // The key from key[0 .. length-1], length 1 to 56 (EKeyError as SetKeyFromText otherwise). high is
    // the array's highest index (its length less one), passed along and not consulted: length decides.
    virtual void RURIRIVUDA_CALL SetKeyFromBytes(const uint8* key, int32 high, int32 length) = 0;
    // The IV from the text's bytes, XOR-folded onto 8 bytes (shorter: zero-filled; empty: the zero IV);
    // restarts the chaining value. Raises nothing.
    virtual void RURIRIVUDA_CALL SetIVFromText(const Text& iv) = 0;
    // As SetIVFromText from iv[0 .. length-1] (a length below 1: the zero IV); high is the highest
    // index, passed along, not consulted.
    virtual void RURIRIVUDA_CALL SetIVFromBytes(const uint8* iv, int32 high, int32 length) = 0;
    // Encrypt or decrypt, in place, the first count bytes of the object's internal working buffer,
    // which the host cannot read. Raise EKeyError, and EInputError "Blowfish: Buffer count must be a
    // positive multiple of 8, at most 4104" for another count; nothing changes then.
    virtual void RURIRIVUDA_CALL EncryptBufferBlocks(int32 count) = 0;
    virtual void RURIRIVUDA_CALL DecryptBufferBlocks(int32 count) = 0;
    // Reads inFile, creates or replaces outFile with the padded cipher text (an empty file gives 8 bytes).
    // Raises EKeyError, EFileError "Blowfish: Input file not found", "Blowfish: Could not open output
    // file" or "Blowfish: Error writing output file"; the file layer's read errors pass through.
    virtual void RURIRIVUDA_CALL EncryptFileTo(const Text& inFile, const Text& outFile) = 0;
    // As EncryptFileTo, writing the plain bytes less their padding. Raises the same, and EInputError
    // "Blowfish: Input not valid - too short" for an empty file or one not of whole 8-byte blocks,
    // "Blowfish: Input not valid - bad padding" when the last block does not end in 1 to 8 bytes that
    // each hold their count (a wrong key or damaged data); outFile is as it was then.
    virtual void RURIRIVUDA_CALL DecryptFileTo(const Text& inFile, const Text& outFile) = 0;
    // Rewinds both streams and writes the cipher text of all of in from out's start (out is not cut
    // short); an empty in writes nothing. Raises EKeyError; the streams' errors pass through.
    virtual void RURIRIVUDA_CALL EncryptStreamTo(TStream& in, TStream& out) = 0;
    // As EncryptStreamTo, decrypting, less the padding. Raises EKeyError, and EInputError as
    // DecryptFileTo for a non-empty in (none of the last 4096 bytes is written then).
    virtual void RURIRIVUDA_CALL DecryptStreamTo(TStream& in, TStream& out) = 0;
    // Writes into out the Base64 form of the padded cipher text of in (empty in: empty out); in and out
    // may be the same text. Raises EKeyError.
    virtual void RURIRIVUDA_CALL EncryptText(const Text& in, Text& out) = 0;
    // Writes into out the plain bytes of the Base64 cipher text in (empty in: empty out). Raises EKeyError,
    // EConvertError "Blowfish: Error converting from Base64 - invalid character" ('=' too), EInputError
    // "Blowfish: Input not valid - too short" unless whole 8-byte blocks, and "Blowfish: Input not valid -
    // bad padding" as DecryptFileTo.
    virtual void RURIRIVUDA_CALL DecryptText(const Text& in, Text& out) = 0;

protected:
    ~IBlowfish() = default;
};

} // namespace ruririvuda
