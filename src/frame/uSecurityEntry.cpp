#include "frame/uSecurityEntry.h"

#include "blowfish/Blowfish.h"
#include "codecs/SZCRC32.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "frame/uDaRevuVuziIntf.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"
#include "platform/Com.h"
#include "platform/ModuleHooks.h"

namespace ruririvuda {

namespace {
constinit bool started = false;
constinit bool comInitialized = false;
} // namespace

void StartModule() {
    if (started) return;
    started = true;
    CreateRegistry();
    BuildDecodeTables();
    BuildCrc32Table();
    BuildEncodeTable();
    LoadSettings();
    comInitialized = ComInitialize();
    // Under the loader lock the companion waits for the first factory call (EnsureCompanionLibrary).
    if (!kHooksHoldLoaderLock) LoadCompanionLibrary();
}

void StopModule() {
    if (!started) return;
    started = false;
    // Freeing a library under the loader lock is forbidden too: there the companion stays loaded until
    // the process ends.
    if (!kHooksHoldLoaderLock) FreeCompanionLibrary();
    if (comInitialized) ComUninitialize();
    comInitialized = false;
    ReleaseSettings();
    // The Blowfish service objects are never destroyed: their keys go with the module.
    WipeEveryBlowfishKey();
    // Once the module is gone nothing could ever destroy the instances, so a registry that was not
    // cleared goes with it rather than staying behind as a leak in the host.
    FreeRegistry();
}

// What platform's hooks run when the module is loaded and unloaded.
void ModuleLoaded() {
    StartModule();
}
void ModuleUnloaded() {
    StopModule();
}

} // namespace ruririvuda
