// What the dsa command's files share.
#pragma once

#include <string>

#include "Tool.h"
#include "asym/LbAsym.h"

namespace ruririvuda::tool {

// Sets the key's protection phrase from the pass-phrase file of --protect-file (nothing when empty).
void SetPhrase(TLbAsymmetricKey& key, const std::string& protectFile);

// A private key file is readable by its owner only: makes the target (or tightens it to) mode 0600
// before the replacing file writes it. Answers whether the target was made here.
bool PrepareOwnerOnlyFile(const std::string& name);

// dsa export and dsa import: keys and signatures in the forms other tools exchange.
void AddDsaExchangeOperations(CLI::App& dsa, int& exitCode);

} // namespace ruririvuda::tool
