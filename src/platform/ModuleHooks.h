// The module's load and unload hooks. Platform owns when they run (ModuleHooksPosix.cpp: an ELF
// constructor and destructor; ModuleHooksWin32.cpp: DllMain), the module's frame owns what they do:
// it defines the two functions below. The hook source is linked into the module only; programs that
// link the core start and stop the module themselves.
#pragma once

namespace ruririvuda {

// Runs once when the module has been loaded, before any export is called.
void ModuleLoaded();
// Runs once when the module is being unloaded.
void ModuleUnloaded();

// Whether the hooks run under the system's loader lock, which forbids loading or freeing another
// library from them (DllMain on Windows).
#if defined(_WIN32)
inline constexpr bool kHooksHoldLoaderLock = true;
#else
inline constexpr bool kHooksHoldLoaderLock = false;
#endif

} // namespace ruririvuda
