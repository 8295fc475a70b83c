// The tool's options at their edges: a carriage return in a listed name, options that exclude each
// other, hexadecimal texts of odd length, hexadecimal letters where decimal digits belong.
#include <gtest/gtest.h>

#include "ToolSupport.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(ToolEdges, CarriageReturnsInNamesAreEscapedAndReadBack) {
    TTempDir dir;
    // Within the name and at its end, where a reader that drops a line's CR would lose it.
    for (const char* name : {"a\rb", "end\r", "both\r\n\\"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.Write(name, "abc");
        std::string escaped = dir.Path().string() + "/";
        for (const char c : std::string(name))
            escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
        const auto line = RunTool({"md5", file});
        EXPECT_EQ(line.out, "\\900150983CD24FB0D6963F7D28E17F72  " + escaped + "\n");
        const auto checked = RunTool({"md5", "--check"}, line.out);
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_NE(checked.out.find(": OK\n"), std::string::npos) << checked.out;
        std::filesystem::remove(file);
    }
}

TEST(ToolEdges, OptionTextsThatAreRefused) {
    TTempDir dir;
    const std::string a = dir.Write("a", "abc");
    struct TCase {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"blowfish", "encrypt", "--key", "k", "--mode", "cbc", "--iv", "iv", "--iv-hex", "0011223344556677",
          "--text", "x"},
         "--iv"},
        {{"blowfish", "encrypt", "--key-hex", "6D7", "--text", "x"}, "--key-hex"},
        {{"blowfish", "encrypt", "--key", "k", "--mode", "cbc", "--iv-hex", "001122334455667", "--text", "x"},
         "--iv-hex"},
        {{"crc32", "--seed", "1a", a}, "--seed"},
        {{"crc32", "--seed", "ff", a}, "--seed"},
        {{"crc32", "--seed", "12AB", a}, "--seed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
