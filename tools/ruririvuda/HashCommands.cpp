// md5, sha1, crc32: one line per input, "DIGEST  NAME"; with --text, the digest alone; md5 and sha1
// --check read such lines back and check the files they name.
#include "Tool.h"

#include <RURirivuda/Exceptions.h>

#include "engine/LbUtils.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

struct THashOptions {
    std::string text;
    bool haveText = false;
    bool check = false;
    std::vector<std::string> files;
    std::string seed;
};

// Decimal digits, or 0x and hexadecimal digits; nothing else (no sign, no blanks), at most 32 bits.
uint32 ParseSeed(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    bool valid = !digits.empty();
    unsigned long long value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || (!hex && digit > 9)) valid = false;
        if (!valid) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) valid = false;
    }
    if (!valid) throw CLI::ValidationError("--seed", "expects a 32-bit number, decimal or 0x-hex: " + text);
    return static_cast<uint32>(value);
}

// A name as the digest lines carry it: a name with a backslash or a line break is escaped (backslash
// as \\, LF as \n, CR as \r) and its line starts with a backslash, so every line reads back.
bool Escape(const std::string& name, std::string& escaped) {
    escaped.clear();
    bool any = false;
    for (char c : name) {
        if (c == '\\' || c == '\n' || c == '\r') {
            escaped += '\\';
            escaped += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
            any = true;
        } else {
            escaped += c;
        }
    }
    return any;
}

std::string DigestLine(const std::string& digest, const std::string& name) {
    std::string escaped;
    const bool marked = Escape(name, escaped);
    return (marked ? "\\" : "") + digest + "  " + escaped;
}

std::string ResultLine(const std::string& name, const std::string& result) {
    std::string escaped;
    const bool marked = Escape(name, escaped);
    return (marked ? "\\" : "") + escaped + ": " + result;
}

template <class I>
Text DigestOf(I* service, const std::string& name, const std::string& label) {
    if (name == "-") return service->DigestOfStream(StdInput());
    TFileStream file(name, std::is_same_v<I, ICRC32> ? kReadDenyWriters : kReadShared);
    auto progress = WithProgress(file, label + " " + name);
    return service->DigestOfStream(*progress);
}

template <class I>
int RunDigests(I* service, const THashOptions& o, const std::string& label) {
    if (o.haveText) {
        PrintLine(service->DigestOfText(o.text));
        return kDone;
    }
    const std::vector<std::string> names = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    int result = kDone;
    for (const auto& name : names) {
        try {
            PrintLine(DigestLine(DigestOf(service, name, label), name));
        } catch (const Exception& e) {
            // The other inputs still get their lines, as digest tools do; the status tells of the failure.
            ReportError(e.Message());
            result = kFailed;
        }
    }
    return result;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line of a digest list: "DIGEST  NAME" or "DIGEST *NAME", escaped when it starts with a
// backslash. False for a line not in that form.
bool ParseCheckLine(std::string line, size_t digestSize, std::string& digest, std::string& name) {
    bool escaped = false;
    if (!line.empty() && line[0] == '\\') {
        escaped = true;
        line.erase(0, 1);
    }
    if (line.size() < digestSize + 3 || line[digestSize] != ' ' ||
        (line[digestSize + 1] != ' ' && line[digestSize + 1] != '*'))
        return false;
    digest = line.substr(0, digestSize);
    for (char c : digest)
        if (HexDigitValue(c) < 0) return false;
    name.clear();
    for (size_t i = digestSize + 2; i < line.size(); ++i) {
        if (!escaped || line[i] != '\\') {
            name += line[i];
            continue;
        }
        if (++i == line.size()) return false;
        if (line[i] == '\\')
            name += '\\';
        else if (line[i] == 'n')
            name += '\n';
        else if (line[i] == 'r')
            name += '\r';
        else
            return false;
    }
    return true;
}

bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// Checks the files named in digest lists, with the lines and status of the usual checking tools:
// "NAME: OK" or "NAME: FAILED" (or "NAME: FAILED open or read"), warnings on standard error for lines
// not in the form, files that could not be read and digests that did not match; exit 1 for any of
// those, or for a list without a single digest line.
int RunCheck(IHash* service, const THashOptions& o, size_t digestSize, const std::string& label) {
    const std::vector<std::string> lists = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    int result = kDone;
    for (const auto& list : lists) {
        std::string text;
        try {
            text = ReadAllBytes(list);
        } catch (const Exception& e) {
            ReportError(e.Message());
            result = kNegative;
            continue;
        }
        size_t wellFormed = 0, malformed = 0, unreadable = 0, mismatched = 0;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            std::string digest, name;
            if (!ParseCheckLine(line, digestSize, digest, name)) {
                ++malformed;
                continue;
            }
            ++wellFormed;
            try {
                const bool same = SameDigest(DigestOf(service, name, label), digest);
                if (!same) ++mismatched;
                PrintLine(ResultLine(name, same ? "OK" : "FAILED"));
            } catch (const Exception& e) {
                ReportError(e.Message());
                ++unreadable;
                PrintLine(ResultLine(name, "FAILED open or read"));
            }
        }
        if (wellFormed == 0) {
            ReportError(list + ": no properly formatted " + label + " checksum lines found");
            result = kNegative;
            continue;
        }
        if (malformed)
            Notice("WARNING: " + Plural(malformed, "line is", "lines are") + " improperly formatted");
        if (unreadable)
            ReportError("WARNING: " + Plural(unreadable, "listed file", "listed files") +
                        " could not be read");
        if (mismatched)
            ReportError("WARNING: " + Plural(mismatched, "computed checksum did", "computed checksums did") +
                        " NOT match");
        if (unreadable || mismatched) result = kNegative;
    }
    return result;
}

template <class I>
void AddHashCommand(CLI::App& app, int& exitCode, const char* name, const char* description,
                    void (*load)(I**), bool withSeed) {
    auto o = std::make_shared<THashOptions>();
    CLI::App* cmd = app.add_subcommand(name, description);
    auto* text = cmd->add_option("--text", o->text, "digest TEXT instead of files")->type_name("TEXT");
    auto* files =
        cmd->add_option("FILE", o->files, "files to digest; - or none: standard input")->type_name("FILE");
    text->excludes(files);
    CLI::Option* seed = nullptr;
    CLI::Option* check = nullptr;
    const std::string label = name == std::string("md5")    ? "MD5"
                              : name == std::string("sha1") ? "SHA1"
                                                            : "CRC32";
    if (withSeed) {
        seed = cmd->add_option("--seed", o->seed,
                               "the seeded file checksum: the register starts at N (decimal or 0x-hex) "
                               "instead of 0xFFFFFFFF; seed 0 stands for 0xFFFFFFFF")
                   ->type_name("N");
        seed->excludes(text);
    } else {
        check = cmd->add_flag("-c,--check", o->check,
                              "read digest lines (\"DIGEST  NAME\") from the FILEs and check the files "
                              "they name");
        check->excludes(text);
    }
    cmd->callback([o, text, seed, check, load, label, &exitCode] {
        o->haveText = text->count() > 0;
        const bool seeded = seed && seed->count() > 0, checking = check && check->count() > 0;
        TInterfacePtr<I> service;
        load(service.Out());
        if constexpr (std::is_same_v<I, ICRC32>) {
            if (seeded) {
                if (o->files.empty()) throw CLI::ValidationError("--seed", "needs at least one FILE");
                const uint32 start = ParseSeed(o->seed);
                exitCode = kDone;
                for (const auto& file : o->files) {
                    try {
                        PrintLine(DigestLine(std::to_string(service->SeededFileChecksum(file, start)), file));
                    } catch (const Exception& e) {
                        ReportError(e.Message());
                        exitCode = kFailed;
                    }
                }
                return;
            }
        } else {
            if (checking) {
                exitCode = RunCheck(service.Get(), *o, label == "MD5" ? 32 : 40, label);
                return;
            }
        }
        exitCode = RunDigests(service.Get(), *o, label);
    });
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    AddHashCommand<IHash>(app, exitCode, "md5", "MD5 digests (uppercase hex)", &LoadMD5, false);
    AddHashCommand<IHash>(app, exitCode, "sha1", "SHA-1 digests (uppercase hex)", &LoadSHA1, false);
    AddHashCommand<ICRC32>(app, exitCode, "crc32", "CRC-32 checksums (unsigned decimal)", &LoadCRC32, true);
});

} // namespace

} // namespace ruririvuda::tool
