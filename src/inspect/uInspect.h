// What a file holds: the library's stored layouts told apart by their bytes, without any key where the
// bytes can tell, and with the keys a caller holds where they cannot (the cipher layouts).
//
// Key-less: the size-prefixed zlib layout (its size field, where its zlib stream ends and whether the
// stream is whole: it inflates to exactly the size field's count and its Adler-32 holds, as
// decompression demands), a stored DSA key (public or private, plain, or protected under a phrase, and
// the bits of p), bill-data text, Base64 text in the forms the codecs read, a few well-known file
// signatures, other text, and for anything else the cipher layouts whose shape its size fits (the
// AES ECB and CBC layouts, the signed layout with its trailer, Blowfish, a protected key).
//
// With keys: which AES layout and mode decrypts it under the pass phrase (raw, as Base64 text, or as
// the cipher text of a signed layout), which Blowfish mode decrypts it (raw or in the component's text
// form), and what a protected key holds. A layout "decrypts" when its last block is one a writer
// leaves (the AES count block, the Blowfish padding): about one wrong key in 255 passes that check, so
// several entries may be listed.
//
// Nothing is ever written: plain bytes are counted and dropped as they come out (text forms are
// decrypted in memory and wiped). Memory stays a few fixed buffers whatever a size field says; only
// text forms of at most kInspectTextInMemory bytes are decoded in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "platform/Secret.h"

namespace ruririvuda {

// Texts larger than this are classified by their characters alone: bill data and the text forms of
// the ciphers are decoded only up to this size.
inline constexpr int64 kInspectTextInMemory = 64 << 20;

// The keys a caller holds; each may be absent (null).
struct TInspectKeys {
    // The AES pass phrase (the Passphrase setting).
    const TSecretBytes* passphrase = nullptr;
    // A Blowfish key (1 to 56 bytes) and, for the cbc, cfb and ofb modes, an IV (folded onto 8 bytes as
    // the component folds it). Without an IV only ecb is tried.
    const TSecretBytes* blowfishKey = nullptr;
    const TSecretBytes* blowfishIV = nullptr;
    // The phrase protecting a stored private key.
    const TSecretBytes* protection = nullptr;
};

enum class TInspectFormat : uint8 {
    Empty,
    Compressed, // the size-prefixed zlib layout
    DsaKey,     // a stored DSA key
    BillData,
    Base64,
    Signature, // a well-known file signature (gzip, zip, ...): see magic
    PlainText, // other text
    Unknown,
};

struct TCompressedReport {
    int64 sizeField = 0;
    // Bytes of the zlib stream when it ended, else the bytes it was read over.
    int64 streamLength = 0;
    // Bytes after the stream's end (not the layout's; decompression leaves them unread).
    int64 trailing = 0;
    // Bytes the stream gave before it ended or failed (at most one past the size field).
    int64 inflated = 0;
    bool whole = false;
    // Why it is not whole.
    std::string problem;
};

struct TKeyReport {
    bool isPrivate = false;
    bool isProtected = false;
    // The bits of p; 0 when a protected key was not opened.
    int32 bits = 0;
};

struct TBase64Form {
    // "rfc4648" (the stream codec's, "=" padding, LF or CRLF line breaks allowed), "dash-padded" (the
    // table decoder's "-" padding), "blowfish" (the Blowfish component's text form).
    std::string form;
    int64 decodedSize = 0;
};

struct TDecryption {
    std::string cipher; // "aes" or "blowfish"
    std::string mode;   // "ecb", "cbc", "cfb", "ofb"
    std::string form;   // "raw" (the bytes), "text" (a Base64 text form), "signed" (a signed layout)
    int64 plainSize = 0;
};

struct TInspectReport {
    Text name;
    int64 size = 0;
    TInspectFormat format = TInspectFormat::Unknown;
    // Format Signature: its name ("gzip", "zip", "pdf" ...).
    std::string signature;
    TCompressedReport compressed; // format Compressed
    TKeyReport key;               // format DsaKey
    int64 billPlainSize = 0;      // format BillData
    std::vector<TBase64Form> base64; // format Base64: every form that reads it
    // Layouts whose shape the bytes fit without a key: "aes-ecb", "aes-cbc", "signed", "blowfish",
    // "protected-dsa-key", "compressed" (a zlib header after a size field, but a stream that gives
    // nothing).
    std::vector<std::string> fits;
    // When "signed" fits: the cipher text before the 40-byte trailer (r, then s, 20 bytes each).
    int64 signedCipherText = 0;
    std::vector<TDecryption> decrypts;
};

// The stream's whole content (read from its start; its position afterwards is not defined). name is
// only carried into the report. Read errors of the stream pass through; a Blowfish key of no byte or
// more than 56 raises EKeyError("Blowfish: Key must be between 1 and 56 bytes") before anything is read.
TInspectReport InspectStream(TStream& in, const Text& name, const TInspectKeys& keys);
// The file, opened for reading with writers shut out; the open errors (a missing file, a directory)
// pass through, naming it.
TInspectReport InspectFile(const Text& fileName, const TInspectKeys& keys);

// The report as one JSON object (UTF-8; the name's bytes that are no UTF-8 become U+FFFD), keys in a
// fixed order, no newline at the end. Fields: "file", "size", "format" ("empty", "compressed",
// "dsa-key", "bill-data", "base64", "signature", "text", "unknown"), then by format "compressed"
// {"size_field", "stream_length", "trailing_bytes", "inflated", "whole", "problem"}, "dsa_key" {"key":
// "private"|"public", "protected", "bits"}, "bill_data" {"plain_size"}, "base64" [{"form",
// "decoded_size"}], "signature" (its name); always "fits" [names], "signed" {"cipher_text_size",
// "trailer_size"} or null, "decrypts" [{"cipher", "mode", "form", "plain_size"}].
std::string InspectJson(const TInspectReport& report);
// The JSON object of a file that could not be read: {"file": name, "error": message}.
std::string InspectErrorJson(const Text& name, const std::string& message);
// The report for people: "NAME: what it holds", then "  fits: ..." and "  decrypts: ..." lines when
// there are any; every line ends in a newline.
std::string InspectText(const TInspectReport& report);

} // namespace ruririvuda
