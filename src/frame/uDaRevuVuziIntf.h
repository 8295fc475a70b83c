// The optional companion library. It is only loaded and held: nothing here calls its entry points.
//
// It is looked up by full path in the module's own folder and nowhere else (not the current folder,
// not the library search path), so a file planted where the host happens to run cannot be loaded
// into the host's process.
#pragma once

#include <RURirivuda/Types.h>

#include "platform/DynLib.h"

namespace ruririvuda {

struct TCompanionLibrary {
    TLibHandle handle = nullptr;
    void* encrypt = nullptr; // DARevuVuziEncrypt
    void* decrypt = nullptr; // DARevuVuziDecrypt
};

extern TCompanionLibrary CompanionLibrary;

// The full path the companion library is looked for at.
Text CompanionLibraryPath();
// Loads it if the file exists; a missing file, a failed load and missing entry points are all ignored.
void LoadCompanionLibrary();
void FreeCompanionLibrary();
// Where the module's start-up may not load libraries (kHooksHoldLoaderLock): loads the companion at
// the first call, once, from whichever thread makes it; elsewhere nothing.
void EnsureCompanionLibrary();

} // namespace ruririvuda
