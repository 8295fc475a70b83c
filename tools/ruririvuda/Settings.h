// The global options and the settings files they name, read once the command is known and before it runs.
#pragma once

#include "Tool.h"

namespace ruririvuda::tool {

// Adds --passphrase-file, --token-key-file and -q/--quiet, taken before or after the command, and the
// footer that says so; the settings files a command uses are read once it is known.
void AddGlobalOptions(CLI::App& app);

// Standard input as data; refused once it gave a setting.
TStream& StdInputForData();

} // namespace ruririvuda::tool
