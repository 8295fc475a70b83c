#include "frame/uDaRevuVuziIntf.h"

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
    if (!CompanionLibrary.handle) return;
    CompanionLibrary.encrypt = LibraryEntry(CompanionLibrary.handle, "DARevuVuziEncrypt");
    CompanionLibrary.decrypt = LibraryEntry(CompanionLibrary.handle, "DARevuVuziDecrypt");
}

void FreeCompanionLibrary() {
    FreeLibraryHandle(CompanionLibrary.handle);
    CompanionLibrary = {};
}

} // namespace ruririvuda
