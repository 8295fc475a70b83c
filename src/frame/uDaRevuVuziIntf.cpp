/*
 * Locates an optional library in this module's own folder, loads it and keeps its handle and two
 * entry points in one shared object. Depending on the platform constant, loading is deferred to
 * the first EnsureCompanionLibrary call.
 */
#include "frame/uDaRevuVuziIntf.h"

#include <mutex>

#include "platform/ModuleHooks.h"
#include "platform/StaticMutex.h"

namespace ruririvuda {

constinit TCompanionLibrary CompanionLibrary;

Text CompanionLibraryPath() {
    const Text folder = OwnModuleFolder();
    return folder.empty() ? Text() : folder + LibraryFileName("DaRevuVuzi");
}

void LoadCompanionLibrary() {
    if (CompanionLibrary.handle) return;
    const Text path = CompanionLibraryPath();
    if (path.empty() || !FileExists(path)) return;
    CompanionLibrary.handle = LoadLibraryAt(path);
    // The entries are looked up only through a valid handle.
    if (!CompanionLibrary.handle) return;
    CompanionLibrary.encrypt = LibraryEntry(CompanionLibrary.handle, "DARevuVuziEncrypt");
    CompanionLibrary.decrypt = LibraryEntry(CompanionLibrary.handle, "DARevuVuziDecrypt");
}

namespace {
// Used only where the load hooks hold the loader lock (Windows); elsewhere the companion is loaded at
// start-up and these stay untouched.
[[maybe_unused]] constinit TStaticMutex companionLock;
[[maybe_unused]] constinit bool companionTried = false;
} // namespace

void EnsureCompanionLibrary() {
    if constexpr (kHooksHoldLoaderLock) {
        std::lock_guard<TStaticMutex> hold(companionLock);
        if (companionTried) return;
        // Set before the attempt, so a missing library is not searched for again; the lock is held
        // throughout, so concurrent callers wait until loading ends.
        companionTried = true;
        LoadCompanionLibrary();
    }
}

void FreeCompanionLibrary() {
    FreeLibraryHandle(CompanionLibrary.handle);
    // Clears the entry pointers too, since they would dangle once the library is unloaded.
    CompanionLibrary = {};
}

} // namespace ruririvuda
