// Loads the built module by file name, as a host does, and resolves its exports by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <RURirivuda/RURirivuda.h>

namespace host {

// The module under test: --module=PATH on the command line, else the one this test was built with.
std::string& ModulePath();

class TModule {
public:
    explicit TModule(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(std::string("cannot load the module: ") + ::dlerror());
    }
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;
    ~TModule() { ::dlclose(handle_); }

    template <class Proc>
    Proc Resolve(const char* name) const {
        void* entry = ::dlsym(handle_, name);
        if (!entry) throw std::runtime_error(std::string("the module does not export ") + name);
        return reinterpret_cast<Proc>(entry);
    }

private:
    void* handle_;
};

// The module loaded once for the whole test program.
TModule& Module();

} // namespace host
