// The module's load and unload hooks. Platform owns when they run (ModuleHooksPosix.cpp: an ELF
// constructor and destructor; a Windows build would use DllMain), the module's frame owns what they do:
// it defines the two functions below. The hook source is linked into the module only; programs that
// link the core start and stop the module themselves.
#pragma once

namespace ruririvuda {

// Runs once when the module has been loaded, before any export is called.
void ModuleLoaded();
// Runs once when the module is being unloaded.
void ModuleUnloaded();

} // namespace ruririvuda
