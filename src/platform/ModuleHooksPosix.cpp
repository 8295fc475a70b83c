// The module's load and unload hooks as ELF constructor and destructor.
#include "platform/ModuleHooks.h"

namespace {
__attribute__((constructor)) void OnLoad() {
    ruririvuda::ModuleLoaded();
}
__attribute__((destructor)) void OnUnload() {
    ruririvuda::ModuleUnloaded();
}
} // namespace
