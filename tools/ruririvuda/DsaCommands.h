// What the dsa command's files share.
#pragma once

#include <string>

#include "Tool.h"
#include "asym/LbAsym.h"
#include "asym/LbDSAKeyFile.h"
#include "platform/ReplacingFile.h"

namespace ruririvuda::tool {

// Sets the key's protection phrase from the pass-phrase file of --protect-file (nothing when empty).
void SetPhrase(TLbAsymmetricKey& key, const std::string& protectFile);

// Reads a stored key file with the phrase of --protect-file (none when empty); every error names the
// file and says what is wrong: not a key file, a protected key without --protect-file (canProtect: the
// command takes it), a wrong phrase, a phrase given for a key that is not protected, a key without p.
void ReadStoredKey(TLbDSAKeyFile& key, const std::string& file, const std::string& protectFile,
                   bool canProtect);

// One file for both keys (the same name, a link to the other, two links to one target, existing or
// not) would leave only the public key: refused as a usage error.
void RefuseOneFileForBoth(const std::string& privateFile, const std::string& publicFile);

// Puts a new key pair in place: both files are complete on disk before either is renamed, and the two
// renames follow each other (either may be null: that key is not written).
void CommitKeyFiles(TReplacingFile* privateFile, TReplacingFile* publicFile);

// dsa export and dsa import: keys and signatures in the forms other tools exchange.
void AddDsaExchangeOperations(CLI::App& dsa, int& exitCode);

} // namespace ruririvuda::tool
