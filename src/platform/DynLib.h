// Dynamic libraries: load by full path, resolve entry points by name, free.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

using TLibHandle = void*;

bool FileExists(const Text& path);
// Loads the library at exactly this path (never through the system's search); null on failure.
TLibHandle LoadLibraryAt(const Text& path);
// The entry point's address, or null.
void* LibraryEntry(TLibHandle library, const char* name);
void FreeLibraryHandle(TLibHandle library);

// The folder (with a trailing separator) of the shared object that contains this code: the module's own
// folder when running inside the module, the executable's when linked into a program.
Text OwnModuleFolder();
// The platform's file name of a library called name ("libname.so" here).
Text LibraryFileName(const Text& name);

} // namespace ruririvuda
