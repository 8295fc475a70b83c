// Module start-up and shut-down hooks: ModuleHooksPosix.cpp (ELF constructor and destructor) runs
// StartModule when the module is loaded and StopModule when it is unloaded. It is linked into the module
// only; programs that link the core call the two themselves.
#pragma once

#include "frame/uSecurityEntry.h"
