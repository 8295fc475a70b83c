// A host built only from the install tree, as docs/hosts.md shows it: the header from the package's include
// folder and the module's path from the package (CMake: RURIRIVUDA_MODULE; pkg-config: the module
// variable), handed in as RURIRIVUDA_MODULE_PATH. Prints the header's version and the CRC-32 of
// "123456789", and catches the module's exception by type.
#include <dlfcn.h>
#include <iostream>

#include <RURirivuda/RURirivuda.h>

using namespace ruririvuda;

int main() {
    void* module = dlopen(RURIRIVUDA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::cerr << "cannot load the module: " << dlerror() << "\n";
        return 1;
    }
    auto loadCrc32 = reinterpret_cast<TLoadCRC32Proc>(dlsym(module, "LoadCRC32"));
    if (!loadCrc32) {
        std::cerr << "no LoadCRC32 in the module: " << dlerror() << "\n";
        dlclose(module);
        return 1;
    }
    int status = 0;
    {
        TInterfacePtr<ICRC32> crc;
        loadCrc32(crc.Out());
        const Text digest = crc->DigestOfText("123456789");
        std::cout << RURIRIVUDA_VERSION_STRING << "\n" << digest << "\n"; // 0.1.0, 3421780262
        if (digest != "3421780262") status = 1;
        TInterfacePtr<IHash> hash = crc.Query<IHash>(IID_IHash); // the same object
        try {
            hash->DigestOfFile("/no/such/file");
            status = 1;
        } catch (const EFOpenError& e) { // errors are C++ exceptions, caught by type
            std::cerr << e.Message() << "\n";
        }
    } // the last release destroys the service, before the module goes
    dlclose(module);
    return status;
}
