// Loads the built module by file name, as a host does, and resolves its exports by name: with
// LoadLibraryW and GetProcAddress on Windows, dlopen and dlsym elsewhere.
#pragma once

#include <stdexcept>
#include <string>

#include <RURirivuda/RURirivuda.h>

#include "HostSystem.h" // windows.h on Windows

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace host {

// The module under test: --module=PATH on the command line, else the one this test was built with.
std::string& ModulePath();

class TModule {
public:
    explicit TModule(const std::string& path) : handle_(Open(path)) {}
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;
    ~TModule() {
#if defined(_WIN32)
        ::FreeLibrary(handle_);
#else
        ::dlclose(handle_);
#endif
    }

    template <class Proc>
    Proc Resolve(const char* name) const {
#if defined(_WIN32)
        void* entry = reinterpret_cast<void*>(::GetProcAddress(handle_, name));
#else
        void* entry = ::dlsym(handle_, name);
#endif
        if (!entry) throw std::runtime_error(std::string("the module does not export ") + name);
        return reinterpret_cast<Proc>(entry);
    }

private:
#if defined(_WIN32)
    using THandle = HMODULE;
    static THandle Open(const std::string& path) {
        const THandle handle = ::LoadLibraryW(Wide(path).c_str());
        if (!handle)
            throw std::runtime_error("cannot load the module " + path + ": error " +
                                     std::to_string(::GetLastError()));
        return handle;
    }
#else
    using THandle = void*;
    static THandle Open(const std::string& path) {
        const THandle handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("cannot load the module: ") + ::dlerror());
        return handle;
    }
#endif
    THandle handle_;
};

// The module loaded once for the whole test program.
TModule& Module();

} // namespace host
