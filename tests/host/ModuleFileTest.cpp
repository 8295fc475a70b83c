// What the module file itself shows: its dynamic symbol table, and where it looks for its companion.
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "HostModule.h"

namespace {

// The names of the defined global symbols in the file's dynamic symbol table.
std::set<std::string> ExportedNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), {});
    if (image.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file");
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    auto section = [&](size_t i) {
        Elf64_Shdr s;
        const size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s > image.size()) throw std::runtime_error("truncated section table");
        std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    std::set<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynsym = section(i);
        if (dynsym.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = section(dynsym.sh_link);
        for (size_t k = 0; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + dynsym.sh_offset + k * sizeof sym, sizeof sym);
            const int binding = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

const std::set<std::string> kExportList = {"LoadAES",      "LoadAESECB",      "LoadMD5",      "LoadSHA1",
                                           "LoadCRC32",    "LoadBase64",      "LoadCompress", "LoadDSA",
                                           "LoadBlowFish", "ClearSingletons", "TAVRENEncrypt"};
// The exports the services built so far provide; grows to the whole list.
const std::set<std::string> kBuilt = {"LoadAES",  "LoadAESECB", "LoadMD5",
                                      "LoadSHA1", "LoadCRC32",  "ClearSingletons"};

TEST(ModuleFile, ExportsOnlyItsExportList) {
    const auto names = ExportedNames(host::ModulePath());
    for (const auto& name : names) EXPECT_TRUE(kExportList.count(name)) << "unexpected export " << name;
    for (const auto& name : kBuilt) EXPECT_TRUE(names.count(name)) << "missing export " << name;
}

// Copies the module into a folder of its own and loads that copy.
class Companion : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::path(testing::TempDir()) / ("companion-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "module");
        std::filesystem::create_directories(root_ / "cwd");
        std::filesystem::copy_file(host::ModulePath(), root_ / "module" / "libRURirivuda.so",
                                   std::filesystem::copy_options::overwrite_existing);
        saved_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(root_);
    }
    static bool Mapped(const std::filesystem::path& file) {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(file.string()) != std::string::npos) return true;
        return false;
    }
    std::filesystem::path root_, saved_;
};

TEST_F(Companion, LoadedOnlyFromTheModulesOwnFolder) {
    // In the current folder only: never loaded from there.
    std::filesystem::copy_file(RURIRIVUDA_COMPANION_PATH, root_ / "cwd" / "libDaRevuVuzi.so");
    std::filesystem::current_path(root_ / "cwd");
    {
        host::TModule module((root_ / "module" / "libRURirivuda.so").string());
        EXPECT_FALSE(Mapped(root_ / "cwd" / "libDaRevuVuzi.so"));
    }
    // Beside the module: loaded and held while the module is loaded.
    std::filesystem::copy_file(RURIRIVUDA_COMPANION_PATH, root_ / "module" / "libDaRevuVuzi.so");
    {
        host::TModule module((root_ / "module" / "libRURirivuda.so").string());
        EXPECT_TRUE(Mapped(root_ / "module" / "libDaRevuVuzi.so"));
        ruririvuda::TInterfacePtr<ruririvuda::ICRC32> crc;
        module.Resolve<ruririvuda::TLoadCRC32Proc>("LoadCRC32")(crc.Out());
        EXPECT_EQ(crc->DigestOfText("abc"), "891568578");
    }
    EXPECT_FALSE(Mapped(root_ / "module" / "libDaRevuVuzi.so"));
}

TEST_F(Companion, AFileThatIsNoLibraryIsIgnored) {
    std::ofstream(root_ / "module" / "libDaRevuVuzi.so") << "not a library";
    host::TModule module((root_ / "module" / "libRURirivuda.so").string());
    ruririvuda::TInterfacePtr<ruririvuda::ICRC32> crc;
    module.Resolve<ruririvuda::TLoadCRC32Proc>("LoadCRC32")(crc.Out());
    EXPECT_EQ(crc->DigestOfText("abc"), "891568578");
}

// A setting whose file cannot be read fails each factory that needs it, and the module goes cleanly
// afterwards, whether it is unloaded or the process exits with it loaded (the settings are released
// once, by the unload hook, after the module's static destructors have run).
TEST_F(Companion, UnreadableSettingFilesFailTheirFactoriesAndTheModuleGoesCleanly) {
    const std::string missing = (root_ / "no-such-file").string();
    const std::string copy = (root_ / "module" / "libRURirivuda.so").string();
    for (const bool unload : {true, false}) {
        EXPECT_EXIT(
            {
                ::setenv("RURIRIVUDA_PASSPHRASE_FILE", missing.c_str(), 1);
                ::setenv("RURIRIVUDA_TOKEN_KEY_FILE", missing.c_str(), 1);
                void* module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!module) std::_Exit(10);
                ruririvuda::ICrypto* aes = nullptr;
                int status = 0;
                try {
                    reinterpret_cast<ruririvuda::TLoadAESProc>(::dlsym(module, "LoadAES"))(&aes);
                    status = 11;
                } catch (const ruririvuda::Exception& e) {
                    if (e.Message().find("RURIRIVUDA_PASSPHRASE_FILE") == std::string::npos) status = 12;
                }
                using TToken = ruririvuda::Text (*)(const ruririvuda::Text&);
                try {
                    reinterpret_cast<TToken>(::dlsym(module, "TAVRENEncrypt"))("abc");
                    status = 13;
                } catch (const ruririvuda::Exception&) {
                }
                if (aes != nullptr) status = 14;
                if (unload) ::dlclose(module);
                std::exit(status);
            },
            ::testing::ExitedWithCode(0), "")
            << (unload ? "unloaded" : "left loaded at exit");
    }
}

} // namespace
