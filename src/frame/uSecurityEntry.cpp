#include "frame/uSecurityEntry.h"

#include "codecs/SZCRC32.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "frame/uDaRevuVuziIntf.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"
#include "platform/Com.h"

namespace ruririvuda {

namespace {
bool started = false;
bool comInitialized = false;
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
    LoadCompanionLibrary();
}

void StopModule() {
    if (!started) return;
    started = false;
    FreeCompanionLibrary();
    if (comInitialized) ComUninitialize();
    comInitialized = false;
    ReleaseSettings();
    // Once the module is gone nothing could ever destroy the instances, so a registry that was not
    // cleared goes with it rather than staying behind as a leak in the host.
    FreeRegistry();
}

} // namespace ruririvuda
