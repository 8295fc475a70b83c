#include "platform/DynLib.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace ruririvuda {

bool FileExists(const Text& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TLibHandle LoadLibraryAt(const Text& path) {
    // A name without a slash would make dlopen search; only full paths are accepted here.
    if (path.empty() || path[0] != '/') return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibraryEntry(TLibHandle library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

void FreeLibraryHandle(TLibHandle library) {
    if (library) ::dlclose(library);
}

Text OwnModuleFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 || !info.dli_fname) return {};
    Text path = info.dli_fname;
    // A relative name (a program started by relative path) is resolved against the current folder.
    if (!path.empty() && path[0] != '/') {
        char* absolute = ::realpath(path.c_str(), nullptr);
        if (!absolute) return {};
        path = absolute;
        ::free(absolute);
    }
    return path.substr(0, path.rfind('/') + 1);
}

Text LibraryFileName(const Text& name) {
    return "lib" + name + ".so";
}

} // namespace ruririvuda
