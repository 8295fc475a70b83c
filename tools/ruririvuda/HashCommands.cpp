// md5, sha1, crc32: one line per input, "DIGEST  NAME"; with --text, the digest alone; md5 and sha1
// --check read such lines back and check the files they name.
#include "CheckList.h"
#include "Parallel.h"
#include "Tool.h"

#include <RURirivuda/Exceptions.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "codecs/SZCRC32.h"
#include "engine/LbClass.h"

#include "engine/LbUtils.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

struct TCheckOptions {
    // Of --status, -w/--warn and -q/--quiet the last one given holds (OptionPlace); the others are off.
    unsigned statusPlace = 0, warnPlace = 0;
    bool status = false;        // nothing on standard output, no warnings: the exit status tells
    bool warn = false;          // a warning for each line not in a digest form
    bool quiet = false;         // no "OK" lines
    bool strict = false;        // a line not in a digest form fails the check
    bool ignoreMissing = false; // a listed file that does not exist is neither read nor reported
};

struct THashOptions {
    std::string text;
    bool haveText = false;
    bool check = false;
    bool tag = false;
    TCheckOptions checking;
    std::vector<std::string> files;
    std::string seed;
    unsigned jobs = 1;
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

template <class I>
Text DigestOf(I* service, const std::string& name, const std::string& label) {
    if (name == "-") return service->DigestOfStream(StdInput());
    // The service reads 1 or 2 KiB at a time; the buffered reader turns them into large system reads.
    TBufferedFileReader file(name, std::is_same_v<I, ICRC32> ? kReadDenyWriters : kReadShared);
    auto progress = WithProgress(file, label + " " + name);
    return service->DigestOfStream(*progress);
}

// The CRC-32 of a file of kParallelThreshold bytes or more, its pieces' CRC-32s made on the workers
// and joined in order; file is already open (its open error came first, as on one core).
Text ParallelCrc32(TStream& file, const std::string& name, unsigned jobs) {
    const uint64 size = static_cast<uint64>(file.Size());
    const uint64 pieces = (size + kPieceBytes - 1) / kPieceBytes;
    std::vector<uint32> crcs(static_cast<std::size_t>(pieces));
    std::vector<std::unique_ptr<TFileStream>> files(static_cast<std::size_t>(std::min<uint64>(jobs, pieces)));
    for (auto& own : files) own = std::make_unique<TFileStream>(name, kReadDenyWriters);
    uint32 crc = 0; // of no bytes
    bool ended = false; // a piece came up short: the file ended there for this reading
    // Each piece is read in steps that stay in the cache; one step's buffer is all a worker needs.
    constexpr std::size_t kStep = 128 << 10;
    RunInOrder(
        pieces, jobs, kStep,
        [&](unsigned worker, uint64 piece, uint8* buffer) {
            TFileStream& own = *files[worker];
            own.SetPosition(static_cast<int64>(piece * kPieceBytes));
            uint32 reg = kCrc32Initial;
            std::size_t bytes = 0;
            while (bytes < kPieceBytes) {
                const std::size_t got = static_cast<std::size_t>(ReadAtMost(own, buffer, kStep));
                reg = Crc32Update(buffer, got, reg);
                bytes += got;
                if (got != kStep) break;
            }
            crcs[static_cast<std::size_t>(piece)] = ~reg;
            return bytes;
        },
        [&](uint64 piece, const uint8*, std::size_t bytes) {
            if (ended) return;
            crc = Crc32Combine(crc, crcs[static_cast<std::size_t>(piece)], bytes);
            ended = bytes != kPieceBytes;
            ShowProgress(file, static_cast<int64>(piece * kPieceBytes + bytes));
        });
    return std::to_string(static_cast<uint64>(crc));
}

// The digest of a named file computed on a worker, as the service computes it.
template <class I>
Text WorkerDigest(const std::string& name, const std::string& label) {
    if constexpr (std::is_same_v<I, ICRC32>) {
        TBufferedFileReader file(name, kReadDenyWriters);
        return std::to_string(static_cast<uint64>(Crc32OfStream(file)));
    } else {
        TBufferedFileReader file(name, kReadShared);
        uint8 digest[20];
        if (label == "MD5") {
            TLbMD5 hash;
            hash.HashOfStream(file);
            hash.CopyDigest(digest);
            return BytesToHex(digest, 16);
        }
        TLbSHA1 hash;
        hash.HashOfStream(file);
        hash.CopyDigest(digest);
        return BytesToHex(digest, 20);
    }
}

template <class I>
int RunDigests(I* service, const THashOptions& o, const std::string& label) {
    if (o.haveText) {
        PrintLine(service->DigestOfText(o.text));
        return kDone;
    }
    const std::vector<std::string> names = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    int result = kDone;
    const bool standardInput = std::find(names.begin(), names.end(), "-") != names.end();
    if (o.jobs > 1 && names.size() > 1 && !standardInput) {
        // One file per worker; the lines and the errors come in the order of the names.
        std::vector<Text> digests(names.size()), errors(names.size());
        RunInOrder(
            names.size(), o.jobs, 1,
            [&](unsigned, uint64 piece, uint8*) {
                const auto i = static_cast<std::size_t>(piece);
                try {
                    digests[i] = WorkerDigest<I>(names[i], label);
                } catch (const Exception& e) {
                    errors[i] = e.Message();
                }
                return std::size_t{0};
            },
            [&](uint64 piece, const uint8*, std::size_t) {
                const auto i = static_cast<std::size_t>(piece);
                if (!errors[i].empty()) {
                    ReportError(errors[i]);
                    result = kFailed;
                    return;
                }
                PrintLine(DigestLine(digests[i], names[i], o.tag ? label : std::string()));
            });
        return result;
    }
    for (const auto& name : names) {
        try {
            Text digest;
            if constexpr (std::is_same_v<I, ICRC32>) {
                if (o.jobs > 1 && name != "-") {
                    TFileStream file(name, kReadDenyWriters);
                    if (file.Size() >= kParallelThreshold) {
                        auto progress = WithProgress(file, label + " " + name);
                        digest = ParallelCrc32(*progress, name, o.jobs);
                    }
                }
            }
            if (digest.empty()) digest = DigestOf(service, name, label);
            PrintLine(DigestLine(digest, name, o.tag ? label : std::string()));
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

bool Missing(const std::string& name) {
    std::error_code error;
    return name != "-" &&
           std::filesystem::symlink_status(name, error).type() == std::filesystem::file_type::not_found;
}

// Checks the files named in digest lists, with the lines and status of the usual checking tools:
// "NAME: OK" or "NAME: FAILED" (or "NAME: FAILED open or read"), warnings on standard error for lines
// not in a digest form, files that could not be read and digests that did not match; exit 1 for any of
// the last two, for a list without a single digest line, for a list of which no file matched under
// --ignore-missing, and under --strict for a line not in a digest form. Blank lines and lines
// starting with "#" are skipped.
int RunCheck(IHash* service, const THashOptions& o, const TCheckOptions& c, size_t digestSize,
             const std::string& label) {
    const std::vector<std::string> lists = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    int result = kDone;
    for (const auto& list : lists) {
        const std::string listName = list == "-" ? "standard input" : list;
        std::string text;
        try {
            text = ReadAllBytes(list);
        } catch (const Exception& e) {
            ReportError(e.Message());
            result = kNegative;
            continue;
        }
        size_t wellFormed = 0, malformed = 0, unreadable = 0, mismatched = 0, matched = 0, number = 0;
        TSeparator separator = TSeparator::kUnknown;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + at, end - at);
            at = end + 1;
            ++number;
            if (!line.empty() && line[0] == '#') continue;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            std::string digest, name;
            if (!ParseCheckLine(line, label, digestSize, separator, digest, name) ||
                (list == "-" && name == "-")) {
                ++malformed;
                if (c.warn)
                    ReportError(Quoted(listName) + ": " + std::to_string(number) + ": improperly formatted " +
                                label + " checksum line");
                continue;
            }
            ++wellFormed;
            if (c.ignoreMissing && Missing(name)) continue;
            try {
                const bool same = SameDigest(DigestOf(service, name, label), digest);
                ++(same ? matched : mismatched);
                if (!c.status && !(same && c.quiet)) PrintLine(ResultLine(name, same ? "OK" : "FAILED"));
            } catch (const Exception& e) {
                ReportError(e.Message());
                ++unreadable;
                if (!c.status) PrintLine(ResultLine(name, "FAILED open or read"));
            }
        }
        if (wellFormed == 0) {
            ReportError(Quoted(listName) + ": no properly formatted checksum lines found");
            result = kNegative;
            continue;
        }
        if (!c.status) {
            if (malformed)
                ReportError("WARNING: " + Plural(malformed, "line is", "lines are") +
                            " improperly formatted");
            if (unreadable)
                ReportError("WARNING: " + Plural(unreadable, "listed file", "listed files") +
                            " could not be read");
            if (mismatched)
                ReportError(
                    "WARNING: " + Plural(mismatched, "computed checksum did", "computed checksums did") +
                    " NOT match");
        }
        if (c.ignoreMissing && matched == 0) {
            ReportError(Quoted(listName) + ": no file was verified");
            result = kNegative;
        }
        if (unreadable || mismatched || (c.strict && malformed)) result = kNegative;
    }
    return result;
}

template <class I>
void AddHashCommand(CLI::App& app, int& exitCode, const char* name, const char* description,
                    void(RURIRIVUDA_CALL* load)(I**), bool withSeed) {
    auto o = std::make_shared<THashOptions>();
    CLI::App* cmd = app.add_subcommand(name, description);
    auto* text = cmd->add_option("--text", o->text, "digest TEXT instead of files")->type_name("TEXT");
    auto* files =
        cmd->add_option("FILE", o->files, "files to digest; - or none: standard input")->type_name("FILE");
    text->excludes(files);
    AddJobsOption(*cmd, o->jobs);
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
                              "read digest lines (\"DIGEST  NAME\", \"DIGEST *NAME\" or \"" + label +
                                  " (NAME) = DIGEST\") from the FILEs and check the files they name; "
                                  "with --quiet no OK lines")
                    ->excludes(text);
        cmd->add_flag("--tag", o->tag, "print \"" + label + " (NAME) = DIGEST\" lines")
            ->excludes(text)
            ->excludes(check);
        cmd->add_flag_callback(
               "--status", [o] { o->checking.statusPlace = OptionPlace(); },
               "with --check: print nothing; the exit status tells")
            ->trigger_on_parse()
            ->needs(check);
        cmd->add_flag_callback(
               "-w,--warn", [o] { o->checking.warnPlace = OptionPlace(); },
               "with --check: warn of each line not in a digest form")
            ->trigger_on_parse()
            ->needs(check);
        cmd->add_flag("--strict", o->checking.strict, "with --check: fail on a line not in a digest form")
            ->needs(check);
        cmd->add_flag("--ignore-missing", o->checking.ignoreMissing,
                      "with --check: skip listed files that do not exist")
            ->needs(check);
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
                TCheckOptions& c = o->checking;
                const unsigned last = std::max({c.statusPlace, c.warnPlace, Options().quietPlace});
                c.status = last != 0 && last == c.statusPlace;
                c.warn = last != 0 && last == c.warnPlace;
                c.quiet = last != 0 && last == Options().quietPlace;
                exitCode = RunCheck(service.Get(), *o, o->checking, label == "MD5" ? 32 : 40, label);
                return;
            }
        }
        exitCode = RunDigests(service.Get(), *o, label);
    });
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    AddHashCommand<IHash>(app, exitCode, "md5",
                          "MD5 digests (uppercase hex) of the FILEs (default: standard input), one "
                          "\"DIGEST  NAME\" line each on standard output",
                          &LoadMD5, false);
    AddHashCommand<IHash>(app, exitCode, "sha1",
                          "SHA-1 digests (uppercase hex) of the FILEs (default: standard input), one "
                          "\"DIGEST  NAME\" line each on standard output",
                          &LoadSHA1, false);
    AddHashCommand<ICRC32>(app, exitCode, "crc32",
                           "CRC-32 checksums (unsigned decimal) of the FILEs (default: standard input), "
                           "one \"CHECKSUM  NAME\" line each on standard output",
                           &LoadCRC32, true);
});

} // namespace

} // namespace ruririvuda::tool
