// The module's load and unload hooks.
#include "platform/ModuleHooks.h"

namespace {
__attribute__((constructor)) void ModuleLoaded() {
    ruririvuda::StartModule();
}
__attribute__((destructor)) void ModuleUnloaded() {
    ruririvuda::StopModule();
}
} // namespace
