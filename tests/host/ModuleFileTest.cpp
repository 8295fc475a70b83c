// What the module file itself shows: its dynamic symbol table, and where it looks for its companion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "HostModule.h"

// The dynamic symbol table is ELF's; the Windows DLL's export table is read by tests/win32/check-exports
// and resolved name by name by the Windows host test.
#if !defined(_WIN32)
#include <elf.h>
#endif

namespace {

#if !defined(_WIN32)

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

// All eleven factories, and nothing else.
TEST(ModuleFile, ExportsOnlyItsExportList) {
    const auto names = ExportedNames(host::ModulePath());
    for (const auto& name : names) EXPECT_TRUE(kExportList.count(name)) << "unexpected export " << name;
    for (const auto& name : kExportList) EXPECT_TRUE(names.count(name)) << "missing export " << name;
}
#endif

// Copies the module into a folder of its own and loads that copy.
class Companion : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder per test: on Windows a companion once loaded stays, and its file with it, until the
        // process ends; a later process (Wine reuses its small process ids) clears what was left.
        root_ = std::filesystem::path(testing::TempDir()) /
                ("companion-" + std::to_string(host::ProcessId()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "module");
        std::filesystem::create_directories(root_ / "cwd");
        std::filesystem::copy_file(host::ModulePath(), Copy(),
                                   std::filesystem::copy_options::overwrite_existing);
        saved_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::error_code error; // a companion the process still holds cannot go on Windows
        std::filesystem::remove_all(root_, error);
    }
    std::filesystem::path Copy() const {
        return root_ / "module" / std::filesystem::path(host::ModulePath()).filename();
    }
    std::filesystem::path CompanionIn(const char* folder) const {
        return root_ / folder / std::filesystem::path(companion_).filename();
    }
    // The first factory call: on Windows the companion is loaded then, not under the loader lock.
    static void CallAFactory(const host::TModule& module) {
        ruririvuda::TInterfacePtr<ruririvuda::ICRC32> crc;
        module.Resolve<ruririvuda::TLoadCRC32Proc>("LoadCRC32")(crc.Out());
        EXPECT_EQ(crc->DigestOfText("abc"), "891568578");
    }
    const std::string companion_ = host::BuildFile(RURIRIVUDA_COMPANION_PATH);
    std::filesystem::path root_, saved_;
};

TEST_F(Companion, LoadedOnlyFromTheModulesOwnFolder) {
    // In the current folder only: never loaded from there.
    std::filesystem::copy_file(companion_, CompanionIn("cwd"));
    std::filesystem::current_path(root_ / "cwd");
    {
        host::TModule module(Copy().string());
        CallAFactory(module);
        EXPECT_FALSE(host::Loaded(CompanionIn("cwd")));
    }
    // Beside the module: loaded and held while the module is loaded.
    std::filesystem::copy_file(companion_, CompanionIn("module"));
    {
        host::TModule module(Copy().string());
        CallAFactory(module);
        EXPECT_TRUE(host::Loaded(CompanionIn("module")));
    }
#if defined(_WIN32)
    // Unloading it from DllMain would take the loader lock: it stays until the process ends.
    EXPECT_TRUE(host::Loaded(CompanionIn("module")));
#else
    EXPECT_FALSE(host::Loaded(CompanionIn("module")));
#endif
}

TEST_F(Companion, AFileThatIsNoLibraryIsIgnored) {
    std::ofstream(CompanionIn("module")) << "not a library";
    host::TModule module(Copy().string());
    CallAFactory(module);
}

// A setting whose file cannot be read fails each factory that needs it, and the module goes cleanly
// afterwards, whether it is unloaded or the process exits with it loaded (the settings are released
// once, by the unload hook, after the module's static destructors have run).
TEST_F(Companion, UnreadableSettingFilesFailTheirFactoriesAndTheModuleGoesCleanly) {
    const std::string missing = (root_ / "no-such-file").string();
    const std::string copy = Copy().string();
    for (const bool unload : {true, false}) {
        EXPECT_EXIT(
            {
                host::SetEnvironment("RURIRIVUDA_PASSPHRASE_FILE", missing);
                host::SetEnvironment("RURIRIVUDA_TOKEN_KEY_FILE", missing);
                host::TModule* module = nullptr;
                try {
                    module = new host::TModule(copy);
                } catch (const std::exception&) {
                    std::_Exit(10);
                }
                ruririvuda::ICrypto* aes = nullptr;
                int status = 0;
                try {
                    module->Resolve<ruririvuda::TLoadAESProc>("LoadAES")(&aes);
                    status = 11;
                } catch (const ruririvuda::Exception& e) {
                    if (e.Message().find("RURIRIVUDA_PASSPHRASE_FILE") == std::string::npos) status = 12;
                }
                try {
                    module->Resolve<ruririvuda::TTAVRENEncryptProc>("TAVRENEncrypt")("abc");
                    status = 13;
                } catch (const ruririvuda::Exception&) {
                }
                if (aes != nullptr) status = 14;
                if (unload) delete module;
                std::exit(status);
            },
            ::testing::ExitedWithCode(0), "")
            << (unload ? "unloaded" : "left loaded at exit");
    }
}

} // namespace
