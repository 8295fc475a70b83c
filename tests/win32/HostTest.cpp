// The DLL as a Windows host meets it: loaded by name with LoadLibraryW (from the program's folder,
// where the build puts it beside the compiler's runtime DLLs), every factory resolved with
// GetProcAddress by its undecorated name, and the services called through the __stdcall interfaces.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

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

TEST(Win32Host, DigestsCrossTheBoundary) {
    ASSERT_NE(Dll().Handle(), nullptr);
    TInterfacePtr<ICRC32> crc;
    Dll().Resolve<TLoadCRC32Proc>("LoadCRC32")(crc.Out());
    ASSERT_TRUE(crc);
    EXPECT_EQ(crc->DigestOfText("123456789"), "3421780262");
    struct {
        const char* factory;
        const char* abc;
    } const cases[] = {{"LoadMD5", "900150983CD24FB0D6963F7D28E17F72"},
                       {"LoadSHA1", "A9993E364706816ABA3E25717850C26C9CD0D89D"}};
    for (const auto& c : cases) {
        TInterfacePtr<IHash> hash;
        Dll().Resolve<TLoadHashProc>(c.factory)(hash.Out());
        ASSERT_TRUE(hash) << c.factory;
        EXPECT_EQ(hash->DigestOfText("abc"), c.abc) << c.factory;
        // A stream of the host's own, read by the DLL through the host's vtable.
        TMemoryStream stream(std::string("abc"));
        EXPECT_EQ(hash->DigestOfStream(stream), c.abc) << c.factory;
    }
}

TEST(Win32Host, AesTextsRoundTrip) {
    ASSERT_NE(Dll().Handle(), nullptr);
    for (const char* factory : {"LoadAES", "LoadAESECB"}) {
        TInterfacePtr<ICrypto> aes;
        Dll().Resolve<TLoadAESProc>(factory)(aes.Out());
        ASSERT_TRUE(aes) << factory;
        for (const std::string& plain : {std::string(), std::string("abc"), std::string(1000, '\xA7')}) {
            const std::string cipher = aes->TextEncrypt(plain);
            EXPECT_NE(cipher, plain);
            EXPECT_EQ(aes->TextDecrypt(cipher), plain) << factory << " " << plain.size();
        }
    }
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
