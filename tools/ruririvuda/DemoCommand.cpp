// demo: every service at work on a built-in sample, under the embedded default settings.
#include "Tool.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace ruririvuda::tool {

namespace {

const char* const kSample = "The quick brown fox jumps over the lazy dog";

void Show(const std::string& what, const std::string& value) {
    PrintLine(what + std::string(22 - std::min<size_t>(what.size(), 21), ' ') + value);
}

int RunDemo() {
    PrintLine("sample text: \"" + std::string(kSample) + "\"");
    TInterfacePtr<ICRC32> crc;
    LoadCRC32(crc.Out());
    Show("CRC-32", crc->DigestOfText(kSample));
    TInterfacePtr<IHash> md5, sha1;
    LoadMD5(md5.Out());
    LoadSHA1(sha1.Out());
    Show("MD5", md5->DigestOfText(kSample));
    Show("SHA-1", sha1->DigestOfText(kSample));
    return kDone;
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    app.add_subcommand("demo", "show the services at work on a built-in sample")->callback([&exitCode] {
        exitCode = RunDemo();
    });
});

} // namespace

} // namespace ruririvuda::tool
