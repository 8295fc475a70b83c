// What only the Windows platform units do: the system's share modes, the replacing file's move and its
// devices, the companion library's lookup, the ANSI code page for names and texts, the environment, the
// standard streams.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <io.h>
#include <vector>

#include <RURirivuda/Exceptions.h>

#include "TestSupport.h"
#include "frame/uDaRevuVuziIntf.h"
#include "platform/DynLib.h"
#include "platform/Environment.h"
#include "platform/ReplacingFile.h"
#include "platform/ReplacingFileWin32.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"
#include "platform/TextConv.h"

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

// Every pair of the library's open modes: a handle that only reads shares the file with readers and
// denies writers, one that may write has it exclusively; a refused open or create changes nothing.
TEST(Win32ShareModes, ReadersDenyWritersAndWritersAreExclusive) {
    struct TMode {
        const char* name;
        uint16 mode;
        bool writes;
    };
    const TMode modes[] = {{"read denying writers", kReadDenyWriters, false},
                           {"read shared", kReadShared, false},
                           {"read", fmOpenRead, false},
                           {"write", fmOpenWrite, true},
                           {"read-write exclusive", kReadWriteExclusive, true},
                           {"create", fmCreate, true}};
    TTempDir dir;
    const std::string file = dir.Write("shared.bin", "abc");
    for (const TMode& first : modes) {
        for (const TMode& second : modes) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            if (!first.writes) dir.Write("shared.bin", "abc");
            TFileStream held(file, first.mode);
            const bool allowed = !first.writes && !second.writes;
            try {
                TFileStream other(file, second.mode);
                EXPECT_TRUE(allowed) << "opened";
            } catch (const EFOpenError&) {
                EXPECT_FALSE(allowed);
                EXPECT_NE(second.mode, fmCreate);
            } catch (const EFCreateError&) {
                EXPECT_FALSE(allowed);
                EXPECT_EQ(second.mode, fmCreate);
            }
            if (!first.writes) {
                EXPECT_EQ(Contents(file), "abc"); // a refused create never emptied it
            }
        }
    }
    // Nor a handle of another program that shares everything: the system's own share check, so the
    // library's handles deny it, not only each other.
    for (const auto& [mode, access] : {std::pair{kReadDenyWriters, DWORD(GENERIC_WRITE)},
                                       std::pair{kReadWriteExclusive, DWORD(GENERIC_READ)}}) {
        TFileStream held(file, mode);
        const HANDLE other =
            ::CreateFileA(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << mode;
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    }
    TFileStream again(file, kReadWriteExclusive);
}

TEST(Win32ReplacingFile, FailureAndAbandonLeaveTheTargetAndNoTemporary) {
    TTempDir dir;
    const std::string target = dir.Write("target.bin", "old");
    {
        TReplacingFile replacing(target);
        replacing.Stream().WriteBuffer("new", 3);
        // The target held by a writer that denies everything, renaming included: the move fails.
        const HANDLE holder = ::CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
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

// Runs in the folder, so a temporary file made "beside" a bare device name would show there.
class TCurrentFolder {
public:
    explicit TCurrentFolder(const TTempDir& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.Path());
    }
    ~TCurrentFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// Devices are written straight through, never replaced, and nothing is made beside them. CON needs a
// console, which a headless Wine lacks: then it is refused naming it, still without a temporary file.
TEST(Win32ReplacingFile, DevicesAreWrittenStraightThrough) {
    TTempDir dir;
    TCurrentFolder here(dir);
    for (const std::string& device :
         std::vector<std::string>{"NUL", "nul", "NUL.txt", dir.File("NUL"), "\\\\.\\NUL", "CON"}) {
        SCOPED_TRACE(device);
        try {
            TReplacingFile file(device);
            EXPECT_TRUE(file.WritesThrough());
            file.Stream().WriteBuffer("bytes", 5);
            file.Commit();
        } catch (const EStreamError& e) {
            EXPECT_EQ(device, "CON") << e.what();
            EXPECT_NE(std::string(e.what()).find("\"CON\""), std::string::npos) << e.what();
        }
        EXPECT_EQ(FilesIn(dir), 0u);
    }
}

BOOL WINAPI FlushOnAFullDisk(HANDLE) {
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// What Commit and the constructor refuse: a failed flush is raised and leaves the old file and no
// temporary; a directory is refused before anything is written.
TEST(Win32ReplacingFile, FailedFlushAndDirectoryTargetsAreRaised) {
    TTempDir dir;
    const std::string target = dir.Write("target.bin", "old");
    SetCommitFlushForTests(FlushOnAFullDisk);
    {
        TReplacingFile replacing(target);
        replacing.Stream().WriteBuffer("new", 3);
        test::ExpectThrowMessage<EWriteError>(
            [&] { replacing.Commit(); }, "Cannot write to file \"" + target + "\". No space left on device");
    }
    SetCommitFlushForTests(nullptr);
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(FilesIn(dir), 1u);

    std::filesystem::create_directory(dir.File("folder"));
    for (const std::string& folder : {dir.File("folder"), dir.File("folder") + "\\"}) {
        test::ExpectThrowMessage<EFCreateError>([&] { TReplacingFile{folder}; },
                                                "Cannot create file \"" + folder + "\". Is a directory");
    }
    EXPECT_EQ(FilesIn(dir), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

// Standard output that has been written to cannot be emptied (the bytes are gone already); before any
// write emptying it is nothing to do.
TEST(Win32StdStreams, EmptyingOutputAfterWritingIsRefused) {
    TTempDir dir;
    const int fd = ::_open(dir.File("out.bin").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0600);
    ASSERT_GE(fd, 0);
    {
        TStdStream out(fd, "standard output");
        EXPECT_NO_THROW(out.SetSize(0));
        out.WriteBuffer("abc", 3);
        EXPECT_THROW(out.SetSize(0), EStreamError);
    }
    ::_close(fd);
    EXPECT_EQ(Contents(dir.File("out.bin")), "abc");
}

// UTF-16 to UTF-8 refuses a lone surrogate, whichever half and wherever it stands; pairs convert.
TEST(Win32Text, LoneSurrogatesAreRefused) {
    for (const std::u16string& lone : {std::u16string(u"a\xD800z"), std::u16string(u"\xDC00"),
                                       std::u16string(u"ab\xDBFF"), std::u16string(u"\xDC00\xD800")})
        EXPECT_THROW(Utf16ToUtf8(lone), EConvertError);
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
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
            if (name.find('\0') == std::string::npos) {
                EXPECT_NE(std::string(e.what()).find("code page (932)"), std::string::npos) << e.what();
            }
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

// The strict ANSI conversion under the process's code page (this suite runs under 1252, and its
// Win32Names tests again under 932): a byte the code page leaves undefined is refused, never replaced.
TEST(Win32Names, TheStrictAnsiConversionRefusesUndefinedBytes) {
    struct TRow {
        std::string bytes;
        std::u16string cp1252, cp932; // empty: refused
    };
    const TRow rows[] = {
        {"\x81", u"\x81", u""},                 // a lead byte alone in 932
        {"a\x82", u"a\x201A", u""},             // a lead byte at the end
        {"\x82\xA0", u"\x201A\xA0", u"\x3042"}, // HIRAGANA A in 932
        {"caf\xE9", u"caf\xE9", u""},           // a 932 lead byte before nothing
        {"\xA0", u"\xA0", u""},                 // undefined in 932
    };
    const UINT acp = ::GetACP();
    ASSERT_TRUE(acp == 1252 || acp == 932) << acp;
    EXPECT_EQ(AnsiCodePage(), "CP" + std::to_string(acp));
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::u16string& expected = acp == 932 ? row.cp932 : row.cp1252;
        if (expected.empty()) {
            EXPECT_THROW(AnsiToUtf16(row.bytes), EConvertError);
        } else {
            EXPECT_SAME_TEXT(AnsiToUtf16(row.bytes), expected);
        }
    }
}

// A set variable is set even when empty; a value comes back whole in the code page, multi-byte
// characters included (932's two-byte ones are where a count of characters would cut it short).
TEST(Win32Names, EnvironmentValuesAreWholeAndEmptyIsSet) {
    const char* name = "RURIRIVUDA_TEST_VARIABLE";
    ::SetEnvironmentVariableA(name, nullptr);
    EXPECT_FALSE(EnvironmentVariable(name).has_value());
    const std::string values[] = {"", "plain", ::GetACP() == 932 ? "\x93\xFA\x96\x7B.txt" : "caf\xE9.txt",
                                  std::string(300, 'x')};
    for (const std::string& value : values) {
        ASSERT_TRUE(::SetEnvironmentVariableA(name, value.c_str()));
        const auto got = EnvironmentVariable(name);
        ASSERT_TRUE(got.has_value()) << value;
        EXPECT_EQ(*got, value);
    }
    ::SetEnvironmentVariableA(name, nullptr);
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
    // A full path with forward slashes is a full path.
    TLibHandle slashed = LoadLibraryAt("C:/windows/system32/kernel32.dll");
    EXPECT_NE(slashed, nullptr);
    FreeLibraryHandle(slashed);
    EXPECT_TRUE(FileExists("C:/windows/system32/kernel32.dll"));
    TLibHandle kernel = LoadLibraryAt("C:\\windows\\system32\\kernel32.dll");
    EXPECT_NE(kernel, nullptr);
    EXPECT_NE(LibraryEntry(kernel, "GetACP"), nullptr);
    FreeLibraryHandle(kernel);
}

} // namespace
