// DES (FIPS 46-3) and the URL token.
//
// A token is the text converted to UTF-8, padded with 1 to 8 bytes of the pad count, encrypted with
// DES in CBC mode under an 8-byte key that is also the IV, written in standard Base64 (the table
// encoder) and percent-escaped so that '+', '/' and '=' cannot disturb a URL. The same text and key
// always give the same token. The key is handed in by the caller (the module's TokenKey setting); its
// first 8 bytes are used, a shorter key is filled up with zero bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// The expanded key: two words per round, rounds 1 to 16 in the order they are applied. Each pair holds
// the round's 48-bit subkey as eight 6-bit groups G1..G8 (G1 the first six bits of PC-2's output):
// G1<<24 | G3<<16 | G5<<8 | G7, then G2<<24 | G4<<16 | G6<<8 | G8. Holds key material: wipe it.
struct TDesSchedule {
    uint32 Subkeys[32];
    uint8 Encrypting; // 1 for encryption; 0 stores the rounds in reverse, for decryption
};

// The FIPS 46-3 key schedule of 8 key bytes; the lowest bit of each byte (parity) is ignored.
void DesKeySchedule(const uint8* key, TDesSchedule& schedule, bool encrypt);
// DES of one 8-byte block in place (bit 1 of the standard is the top bit of byte 0).
void DesCryptBlock(const TDesSchedule& schedule, uint8* block);
// block := DES(block XOR chain). The caller moves the chain on.
void DesCbcStep(const TDesSchedule& schedule, const uint8* chain, uint8* block);

// DES-CBC of n bytes padded with p = 8 - n mod 8 bytes of value p, under the first 8 bytes of key
// (zero-filled to 8), which are also the IV: 8 * (n / 8 + 1) bytes.
std::string DesCbcEncrypt(const void* bytes, std::size_t n, std::string_view key);

// Standard UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(const std::u16string& text);

// The text from the ANSI code page to UTF-16 in one pass. A byte that starts no character of the code
// page becomes U+FFFD and the conversion goes on at the next byte, so every text converts.
std::u16string AnsiToWideLenient(const Text& text);

// The Base64 text (with '=' padding, no line breaks) of the DES-CBC cipher text of the text's UTF-8
// bytes; never empty.
Text TokenEncode(const Text& text, std::string_view key);

// Copies the text, replacing space # % & + / = ? by '%' and two uppercase hex digits.
Text UrlEscapeToken(const Text& base64);

// The URL token: UrlEscapeToken(TokenEncode(text, key)). Made of letters, digits, "%2B", "%2F" and
// "%3D".
Text UrlToken(const Text& text, std::string_view key);

} // namespace ruririvuda
