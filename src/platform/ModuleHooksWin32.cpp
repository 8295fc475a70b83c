// The module's load and unload hooks from DllMain. Under the loader lock only what the lock allows runs
// there: memory, tables and the settings (environment and file reads through kernel32). Loading or
// freeing another library is not allowed there, so the companion library is loaded at the first
// factory call instead (the frame's start-up skips it where kHooksHoldLoaderLock says so). When the
// process is ending (reserved is not null) the other threads are already gone, possibly in the middle
// of a call into the module: nothing is torn down then, the system reclaims it all. A binary built with
// RURIRIVUDA_UTF8_NAMES takes its file names in UTF-8 (detail::nameCodePage).
#include "platform/ModuleHooks.h"

#include <windows.h>

#include <RURirivuda/Streams.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ::DisableThreadLibraryCalls(instance);
#if defined(RURIRIVUDA_UTF8_NAMES)
        // The C library: its callers name files in UTF-8 whatever the code page, through the wide calls;
        // the module keeps the ANSI code page of its hosts. Before the start-up reads any setting's file.
        ruririvuda::detail::nameCodePage = CP_UTF8;
#endif
        try {
            ruririvuda::ModuleLoaded();
        } catch (...) {
            return FALSE; // the load fails rather than leave a half-started module
        }
        break;
    case DLL_PROCESS_DETACH:
        if (reserved == nullptr) {
            try {
                ruririvuda::ModuleUnloaded();
            } catch (...) {
            }
        }
        break;
    default:
        break;
    }
    return TRUE;
}
