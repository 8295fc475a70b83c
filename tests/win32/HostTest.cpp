// What only a Windows host meets: the DLL loaded by name with LoadLibraryW (from the program's folder,
// where the build puts it beside the compiler's runtime DLLs), every factory resolved with GetProcAddress
// by its undecorated name, and the companion planted in the current folder left alone. The services
// themselves are checked by the host suite (tests/host/), which is built for Windows too.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include <RURirivuda/RURirivuda.h>

using namespace ruririvuda;

namespace {

class TDll {
public:
    TDll() : handle_(::LoadLibraryW(L"RURirivuda.dll")) {}
    TDll(const TDll&) = delete;
    TDll& operator=(const TDll&) = delete;
    ~TDll() {
        if (handle_) ::FreeLibrary(handle_);
    }
    HMODULE Handle() const { return handle_; }
    template <class Proc>
    Proc Resolve(const char* name) const {
        return reinterpret_cast<Proc>(reinterpret_cast<void*>(::GetProcAddress(handle_, name)));
    }

private:
    HMODULE handle_;
};

TDll& Dll() {
    static TDll dll;
    return dll;
}

TEST(Win32Host, LoadsByNameAndResolvesEveryFactory) {
    ASSERT_NE(Dll().Handle(), nullptr) << "LoadLibraryW failed: " << ::GetLastError();
    for (const char* name : {"LoadAES", "LoadAESECB", "LoadMD5", "LoadSHA1", "LoadCRC32", "LoadBase64",
                             "LoadCompress", "LoadDSA", "LoadBlowFish", "ClearSingletons", "TAVRENEncrypt"})
        EXPECT_NE(Dll().Resolve<void*>(name), nullptr) << name;
    // The decorated names of the __stdcall functions are not exported.
    EXPECT_EQ(Dll().Resolve<void*>("LoadAES@4"), nullptr);
    EXPECT_EQ(Dll().Resolve<void*>("_LoadAES@4"), nullptr);
}

TEST(Win32Host, ExceptionsAreCaughtByTypeAcrossTheBoundary) {
    ASSERT_NE(Dll().Handle(), nullptr);
    TInterfacePtr<IHash> md5;
    Dll().Resolve<TLoadHashProc>("LoadMD5")(md5.Out());
    ASSERT_TRUE(md5);
    const std::string missing = testing::TempDir() + "no-such-file-here.bin";
    try {
        md5->DigestOfFile(missing);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    } catch (...) {
        ADD_FAILURE() << "an exception of another type";
    }
    EXPECT_EQ(md5->DigestOfText("abc"), "900150983CD24FB0D6963F7D28E17F72"); // still usable
}

// main makes the folder with a planted DaRevuVuzi.dll the current one before any test runs, so every
// factory call (the first one loads the companion) happens there.
TEST(Win32Host, TheCompanionIsNotLoadedFromTheCurrentFolder) {
    ASSERT_NE(Dll().Handle(), nullptr);
    TInterfacePtr<ICRC32> crc;
    Dll().Resolve<TLoadCRC32Proc>("LoadCRC32")(crc.Out());
    ASSERT_TRUE(crc);
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_NE(::GetFileAttributesW((std::wstring(current) + L"\\DaRevuVuzi.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetModuleHandleW(L"DaRevuVuzi.dll"), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::SetCurrentDirectoryA(RURIRIVUDA_PLANTED_FOLDER)) {
        std::fprintf(stderr, "cannot enter %s\n", RURIRIVUDA_PLANTED_FOLDER);
        return 1;
    }
    return RUN_ALL_TESTS();
}
