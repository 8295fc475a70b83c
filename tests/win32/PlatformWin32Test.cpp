// What only the Windows platform units do: the system's share modes, the replacing file's move, the
// companion library's lookup, the ANSI code page for names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <RURirivuda/Exceptions.h>

#include "TestSupport.h"
#include "frame/uDaRevuVuziIntf.h"
#include "platform/DynLib.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using ruririvuda::test::TTempDir;

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t FilesIn(const TTempDir& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++n;
    return n;
}

TEST(Win32ShareModes, ReadersDenyWritersAndWritersAreExclusive) {
    TTempDir dir;
    const std::string file = dir.Write("shared.bin", "abc");
    {
        TFileStream reader(file, kReadDenyWriters);
        TFileStream secondReader(file, kReadShared); // readers share
        EXPECT_THROW(TFileStream(file, fmOpenWrite), EFOpenError);
        EXPECT_THROW(TFileStream(file, kReadWriteExclusive), EFOpenError);
        EXPECT_THROW(TFileStream(file, fmCreate), EFCreateError);
        // Not this library's handle either: the system's own share check.
        const HANDLE other = ::CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    }
    {
        TFileStream writer(file, kReadWriteExclusive);
        EXPECT_THROW(TFileStream(file, kReadShared), EFOpenError);
    }
    EXPECT_EQ(Contents(file), "abc"); // a refused create never emptied it
    TFileStream again(file, kReadWriteExclusive);
}

TEST(Win32ReplacingFile, FailureAndAbandonLeaveTheTargetAndNoTemporary) {
    TTempDir dir;
    const std::string target = dir.Write("target.bin", "old");
    {
        TReplacingFile replacing(target);
        replacing.Stream().WriteBuffer("new", 3);
        // The target held by a writer that denies everything, renaming included: the move fails.
        const HANDLE holder = ::CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_THROW(replacing.Commit(), EWriteError);
        ::CloseHandle(holder);
    }
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(FilesIn(dir), 1u);
    {
        TReplacingFile replacing(target);
        replacing.Stream().WriteBuffer("abandoned", 9);
    } // never committed
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(FilesIn(dir), 1u);
    // A target still being read (a file written in place) is replaced all the same.
    {
        TFileStream reader(target, kReadDenyWriters);
        TReplacingFile replacing(target);
        replacing.Stream().WriteBuffer("new", 3);
        replacing.Commit();
    }
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(Win32Names, ANameTheCodePageCannotHoldIsAnOpenErrorNamingIt) {
    TTempDir dir;
    // A zero byte would cut the name short on the way to the system: some other file.
    std::vector<std::string> names = {dir.File("cut") + std::string(1, '\0') + ".bin"};
    // A byte the ANSI code page does not define (a lead byte without its trail byte in the East Asian
    // ones); code page 1252 gives every byte a character, so there the case does not arise.
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x81", 1, nullptr, 0) == 0)
        names.push_back(dir.File("undefined-\x81.bin"));
    // ctest runs this test a second time under an East Asian code page, and says which.
    if (const char* expected = std::getenv("RURIRIVUDA_TEST_CODE_PAGE")) {
        ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)));
        ASSERT_EQ(names.size(), 2u) << "the code page defines every byte";
    }
    for (const std::string& name : names) {
        const std::string shown = name.substr(0, name.find('\0')); // what() ends at a zero byte
        try {
            TFileStream stream(name, kReadDenyWriters);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find(shown), std::string::npos) << e.what();
        }
        try {
            TFileStream stream(name, fmCreate);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_NE(std::string(e.what()).find(shown), std::string::npos) << e.what();
        }
        EXPECT_THROW(TReplacingFile{name}, EFCreateError);
    }
    EXPECT_EQ(FilesIn(dir), 0u);
}

TEST(Win32Companion, OnlyFromTheModulesOwnFolderByFullPath) {
    const std::string path = CompanionLibraryPath();
    const std::string folder = OwnModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(path, folder + "DaRevuVuzi.dll");
    EXPECT_TRUE(path.size() > 3 && path[1] == ':' && path[2] == '\\') << path;
    // A bare or relative name would be searched for (the current folder among the places): refused.
    EXPECT_EQ(LoadLibraryAt("kernel32.dll"), nullptr);
    EXPECT_EQ(LoadLibraryAt(".\\DaRevuVuzi.dll"), nullptr);
    TLibHandle kernel = LoadLibraryAt("C:\\windows\\system32\\kernel32.dll");
    EXPECT_NE(kernel, nullptr);
    EXPECT_NE(LibraryEntry(kernel, "GetACP"), nullptr);
    FreeLibraryHandle(kernel);
}

} // namespace
