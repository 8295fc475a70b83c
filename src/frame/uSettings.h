// The module's settings: Passphrase (AES service), TokenKey (URL token) and SignatureDigest (signature
// service).
//
// Each comes from the file named by an environment variable, read once at start-up
// (RURIRIVUDA_PASSPHRASE_FILE, RURIRIVUDA_TOKEN_KEY_FILE): the file's bytes exactly, less one trailing
// LF or CRLF, read to its end whatever kind of file it is (a regular file, a device, a FIFO, a pipe) and
// at most kMaxSecretFileBytes of it. An unset variable means the documented default. A variable whose
// file cannot be read, is too large or holds nothing is an error at first use of the setting, never a
// silent fallback to the default. Code that links the core (the tool) may set either directly. Values
// are held as owned secrets: never printed, wiped when replaced, when a copy handed out goes, and at
// shut-down.
//
// SignatureDigest is no secret and comes from the environment variable itself,
// RURIRIVUDA_SIGNATURE_DIGEST, also read once at start-up: "cipher-text" (the default, also when the
// variable is unset) or "empty". Any other value, the empty one included, is an error at first use
// naming the variable and the values it takes.
//
// Services never read these: the factories in uScExports.cpp hand each service what it needs.
#pragma once

#include <cstddef>
#include <string_view>

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "platform/Secret.h"

namespace ruririvuda {

inline constexpr std::string_view kDefaultPassphrase =
    "Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc";
inline constexpr std::string_view kDefaultTokenKey = "kepo71tz";

// A setting file larger than this is refused.
inline constexpr std::size_t kMaxSecretFileBytes = 64 * 1024;

// Reads the settings from their environment variables. Run by module start-up.
void LoadSettings();
// Wipes the values.
void ReleaseSettings();

// A copy of the current value, wiped when it goes; raises Exception when the configured file could
// not be used.
TSecretBytes PassphraseSetting();
TSecretBytes TokenKeySetting();
// Whether signatures sign the SHA-1 of no bytes (SignatureDigest "empty") instead of that of the cipher
// text; raises Exception when the variable holds another value.
bool EmptyDigestSignaturesSetting();

void SetPassphrase(const Text& value);
void SetTokenKey(const Text& value);
void SetPassphrase(TSecretBytes value);
void SetTokenKey(TSecretBytes value);
// Reads the setting from a file, as the environment variable would; raises the file layer's errors,
// and Exception naming the setting for a file that is too large or holds nothing.
void SetPassphraseFromFile(const Text& fileName);
void SetTokenKeyFromFile(const Text& fileName);

// The one reader of secrets kept in files (the settings, the tool's --passphrase-file, --token-key-file
// and --protect-file): the stream read to its end whatever it is (a file, a pipe, a device: no size is
// asked for), at most limit bytes, less one trailing LF or CRLF. Raises Exception "<what> is larger
// than <limit> bytes" beyond the limit and "<what> holds no secret" for nothing; the stream's own
// errors pass. Nothing read stays in memory outside the result.
TSecretBytes ReadSecret(TStream& in, std::size_t limit, const Text& what);

// A setting file's secret by ReadSecret, at most kMaxSecretFileBytes; setting names the setting in the
// errors ("The Passphrase setting's file "F" ...").
TSecretBytes ReadSecretFile(const Text& fileName, std::string_view setting);

} // namespace ruririvuda
