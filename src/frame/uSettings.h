// The module's two settings, Passphrase (AES service) and TokenKey (URL token).
//
// Each comes from the file named by an environment variable, read once at start-up
// (RURIRIVUDA_PASSPHRASE_FILE, RURIRIVUDA_TOKEN_KEY_FILE): the file's bytes exactly, less one trailing
// LF or CRLF. An unset variable means the documented default. A variable whose file cannot be read is
// an error at first use of the setting, never a silent fallback to the default. Code that links the
// core (the tool) may set either directly. Values are never printed and are wiped when replaced and at
// shut-down.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

extern const char* const kDefaultPassphrase;
extern const char* const kDefaultTokenKey;

// Reads both settings from their environment variables. Run by module start-up.
void LoadSettings();
// Wipes both values.
void ReleaseSettings();

// The current value; raises Exception when the configured file could not be read.
Text PassphraseSetting();
Text TokenKeySetting();

void SetPassphrase(const Text& value);
void SetTokenKey(const Text& value);
// Reads the setting from a file, as the environment variable would; raises the file layer's errors.
void SetPassphraseFromFile(const Text& fileName);
void SetTokenKeyFromFile(const Text& fileName);

// A file's bytes less one trailing LF or CRLF.
Text ReadSecretFile(const Text& fileName);

} // namespace ruririvuda
