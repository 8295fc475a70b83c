// md5, sha1, crc32: one line per input, "DIGEST  NAME"; with --text, the digest alone.
#include "Tool.h"

#include "platform/StdStreams.h"

namespace ruririvuda::tool {

namespace {

struct THashOptions {
    std::string text;
    bool haveText = false;
    std::vector<std::string> files;
    std::string seed;
};

uint32 ParseSeed(const std::string& text) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-' || value > 0xFFFFFFFFull)
        throw CLI::ValidationError("--seed", "expects a 32-bit number, decimal or 0x-hex: " + text);
    return static_cast<uint32>(value);
}

template <class I>
int RunDigests(I* service, const THashOptions& o) {
    if (o.haveText) {
        PrintLine(service->DigestOfText(o.text));
        return kDone;
    }
    const std::vector<std::string> names = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    int result = kDone;
    for (const auto& name : names) {
        try {
            const Text digest =
                name == "-" ? service->DigestOfStream(StdInput()) : service->DigestOfFile(name);
            PrintLine(digest + "  " + name);
        } catch (const Exception& e) {
            // The other inputs still get their lines, as digest tools do; the status tells of the failure.
            ReportError(e.Message());
            result = kFailed;
        }
    }
    return result;
}

template <class I>
void AddHashCommand(CLI::App& app, int& exitCode, const char* name, const char* description,
                    void (*load)(I**), bool withSeed) {
    auto o = std::make_shared<THashOptions>();
    CLI::App* cmd = app.add_subcommand(name, description);
    auto* text = cmd->add_option("--text", o->text, "digest this text instead of files");
    auto* files = cmd->add_option("FILE", o->files, "files to digest; - or none: standard input");
    text->excludes(files);
    CLI::Option* seed = nullptr;
    if (withSeed) {
        seed = cmd->add_option("--seed", o->seed,
                               "the seeded file checksum: the register starts at N (decimal or 0x-hex)");
        seed->excludes(text);
    }
    cmd->callback([o, text, seed, load, &exitCode] {
        o->haveText = text->count() > 0;
        TInterfacePtr<I> service;
        load(service.Out());
        if (seed && seed->count() > 0) {
            if (o->files.empty()) throw CLI::ValidationError("--seed", "needs at least one FILE");
            if constexpr (std::is_same_v<I, ICRC32>) {
                const uint32 start = ParseSeed(o->seed);
                exitCode = kDone;
                for (const auto& file : o->files) {
                    try {
                        PrintLine(std::to_string(service->SeededFileChecksum(file, start)) + "  " + file);
                    } catch (const Exception& e) {
                        ReportError(e.Message());
                        exitCode = kFailed;
                    }
                }
            }
            return;
        }
        exitCode = RunDigests(service.Get(), *o);
    });
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    AddHashCommand<IHash>(app, exitCode, "md5", "MD5 digests (uppercase hex)", &LoadMD5, false);
    AddHashCommand<IHash>(app, exitCode, "sha1", "SHA-1 digests (uppercase hex)", &LoadSHA1, false);
    AddHashCommand<ICRC32>(app, exitCode, "crc32", "CRC-32 checksums (unsigned decimal)", &LoadCRC32, true);
});

} // namespace

} // namespace ruririvuda::tool
