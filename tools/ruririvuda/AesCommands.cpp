// aes encrypt|decrypt [--ecb] [IN [OUT]], aes encrypt-text|decrypt-text [--ecb] [TEXT], aes key.
#include "Parallel.h"
#include "Tool.h"

#include <RURirivuda/Exceptions.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "engine/LbUtils.h"
#include "frame/uSettings.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"
#include "services/uScCrypto.h"

namespace ruririvuda::tool {

namespace {

struct TAesOptions {
    bool ecb = false;
    unsigned jobs = 1;
    std::string in = "-", out = "-";
    std::string text;
};

TInterfacePtr<ICrypto> NewService(bool ecb) {
    NoteIfDefaultPassphrase();
    TInterfacePtr<ICrypto> service;
    (ecb ? LoadAESECB : LoadAES)(service.Out());
    return service;
}

// The layouts carry no integrity check: a count byte that cannot be is all a wrong pass phrase, damaged
// data or data of the other layout can show, so the tool says all three. A cipher text of size bytes
// that is not whole blocks was cut or had bytes appended, whatever the pass phrase: said so instead.
template <class F>
void Decrypting(bool ecb, int64 size, F&& run) {
    try {
        run();
    } catch (const Exception& e) {
        if (e.Message() != SInvalidFileFormat) throw;
        if (size % 16 != 0)
            throw Exception(std::string(SInvalidFileFormat) + " (" + std::to_string(size) +
                            " bytes: not a whole number of 16-byte blocks, as every encryption writes)");
        throw Exception(std::string(SInvalidFileFormat) +
                        (ecb ? " (wrong pass phrase or damaged data, or the other mode: CBC data needs no "
                               "--ecb)"
                             : " (wrong pass phrase or damaged data, or the other mode: ECB data needs "
                               "--ecb)"));
    }
}

// Standard output written in large pieces (the Base64 encoder writes 60 characters at a time).
class TBufferedOutput : public TStream {
public:
    ~TBufferedOutput() override = default;
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override {
        if (count <= 0) return 0;
        if (static_cast<int64>(buffer_.size()) + count > kSize) Flush();
        if (count >= kSize) return StdOutput().Write(buffer, count);
        buffer_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        return count;
    }
    int64 Seek(int64, TSeekOrigin) override { throw EStreamError("Standard output cannot be repositioned"); }
    void SetSize(int64) override { throw EStreamError("Standard output cannot be resized"); }
    void Flush() {
        StdOutput().WriteBuffer(buffer_.data(), static_cast<int64>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr int64 kSize = 1 << 16;
    std::string buffer_;
};

// Many cores for a named file of kParallelThreshold bytes or more, in the layouts where a block needs at
// most the cipher block before it: ECB both ways and CBC decryption. The engine's piece driver makes the
// body's pieces on the workers, each reading through its own file stream, and they are written in order;
// the final block comes last. The key is the service's own, from the same setting.
void RunParallel(const TAesOptions& o, bool encrypt, int64 size, TStream& input, TStream& out) {
    const auto aes = TCrypto(o.ecb ? cmECB : cmCBC, PassphraseSetting()).Pieces(encrypt, size, kPieceBytes);
    std::vector<std::unique_ptr<TFileStream>> files(
        static_cast<std::size_t>(std::min<uint64>(o.jobs, aes->Pieces())));
    for (auto& file : files) file = std::make_unique<TFileStream>(o.in, kReadShared);
    RunInOrder(
        aes->Pieces(), o.jobs, kPieceBytes,
        [&](unsigned worker, uint64 piece, uint8* buffer) { return aes->MakePiece(*files[worker], piece, buffer); },
        [&](uint64 piece, const uint8* buffer, std::size_t bytes) {
            out.WriteBuffer(buffer, static_cast<int64>(bytes));
            ShowProgress(input, aes->PieceEnd(piece));
        });
    aes->WriteFinal(input, out);
}

void RunFile(const TAesOptions& o, bool encrypt) {
    auto service = NewService(o.ecb);
    // The input is opened first, shutting out writers, as the service's file operations do; the
    // output exists only once the input could be opened. Plain text read to its end stays in memory.
    TInputFile input(o.in, encrypt ? TSpooling::kMemoryOnly : TSpooling::kMemoryOrUnnamedFile);
    auto progress = WithProgress(input.Stream(), (encrypt ? "encrypting " : "decrypting ") + input.Name());
    // CBC encryption is one chain: it stays on one core. The workers open the file again by its name.
    const int64 size = input.Stream().Size();
    const bool parallel = o.jobs > 1 && (!encrypt || o.ecb) && input.IsTheNamedFile() && size >= kParallelThreshold;
    TOutputFile output(o.out);
    NamingInput(input, [&] {
        if (encrypt && parallel)
            RunParallel(o, encrypt, size, *progress, output.Stream());
        else if (encrypt)
            service->StreamEncrypt(*progress, output.Stream());
        else
            Decrypting(o.ecb, size, [&] {
                parallel ? RunParallel(o, encrypt, size, *progress, output.Stream())
                         : service->StreamDecrypt(*progress, output.Stream());
            });
    });
    output.Commit();
}

// The same results as the service's text operations, through its stream operations, so at most the
// input and the output are held beside the cipher's working buffer: encrypting holds the plain text
// and the cipher text, and writes the Base64 text as it is made; decrypting holds the Base64 text and
// the cipher text, then the cipher text and the plain text.
void RunEncryptText(TAesOptions& o, CLI::Option* given) {
    auto service = NewService(o.ecb);
    auto plain = TextArgumentOrInput(given->count() > 0, o.text);
    TMemoryStream cipher;
    cipher.SetSize((plain->Size() / 16 + 2) * 16); // room for the whole cipher text at once
    service->StreamEncrypt(*plain, cipher);
    plain.reset();
    cipher.SetPosition(0);
    TBufferedOutput out;
    Base64EncodeStream(cipher, out);
    out.Write("\n", 1);
    out.Flush();
}

void RunDecryptText(TAesOptions& o, CLI::Option* given) {
    auto service = NewService(o.ecb);
    auto base64 = TextArgumentOrInput(given->count() > 0, o.text);
    CheckBase64Text(*base64);
    auto cipher = std::make_unique<TMemoryStream>();
    cipher->SetSize(base64->Size() / 4 * 3 + 3);
    cipher->Clear();
    Base64DecodeStream(*base64, *cipher);
    base64.reset();
    TMemoryStream plain;
    plain.SetSize(cipher->Size());
    // An empty text is an empty cipher text, and fails as an empty cipher file does.
    Decrypting(o.ecb, cipher->Size(), [&] { service->StreamDecrypt(*cipher, plain); });
    cipher.reset();
    StdOutput().WriteBuffer(plain.Memory(), plain.Size());
}

// The key itself, for tools that take a raw key: printed only when asked, with a
// warning that --quiet does not silence, since whoever reads it can decrypt everything under the
// pass phrase.
void RunKey() {
    NoteIfDefaultPassphrase();
    const TSecretBytes phrase = PassphraseSetting();
    TSecretBytes key(32);
    KeyFromPassphrase(key.Data(), 32, phrase.Data(), phrase.Size());
    // The line is made in owned secret memory, so no copy of it is left behind: neither when a text
    // grows nor when the write fails.
    TSecretBytes line(65);
    Text hex = BytesToHex(key.Data(), 32);
    std::memcpy(line.Data(), hex.data(), 64);
    SecureZero(hex);
    line.Data()[64] = '\n';
    WriteStdError("ruririvuda: warning: the AES key printed is secret: it decrypts all data under this pass "
                  "phrase\n");
    StdOutput().WriteBuffer(line.Data(), static_cast<int64>(line.Size()));
}

void AddFileCommand(CLI::App& aes, const char* name, const char* description, bool encrypt) {
    auto o = std::make_shared<TAesOptions>();
    CLI::App* cmd = aes.add_subcommand(name, description);
    cmd->add_flag("--ecb", o->ecb, "ECB layout instead of CBC (default: CBC)");
    AddJobsOption(*cmd, o->jobs);
    cmd->add_option("IN", o->in, "input file; - or absent: standard input")->type_name("FILE");
    cmd->add_option("OUT", o->out, "output file, replaced only on success; - or absent: standard output")
        ->type_name("FILE");
    cmd->callback([o, encrypt] { RunFile(*o, encrypt); });
}

void AddTextCommand(CLI::App& aes, const char* name, const char* description, bool encrypt) {
    auto o = std::make_shared<TAesOptions>();
    CLI::App* cmd = aes.add_subcommand(name, description);
    cmd->add_flag("--ecb", o->ecb, "ECB layout instead of CBC (default: CBC)");
    auto* text = cmd->add_option("TEXT", o->text,
                                 encrypt ? "the plain text; absent: standard input, less one trailing newline"
                                         : "the Base64 cipher text; absent: standard input, less one "
                                           "trailing newline");
    cmd->callback([o, text, encrypt] {
        if (encrypt)
            RunEncryptText(*o, text);
        else
            RunDecryptText(*o, text);
    });
}

const TRegistration registration([](CLI::App& app, int&) {
    CLI::App* aes = app.add_subcommand(
        "aes", "AES-256 under the pass phrase (CBC unless --ecb); the layouts carry no integrity check");
    aes->require_subcommand(1);
    AddFileCommand(*aes, "encrypt", "encrypt IN (default: standard input) to OUT (default: standard output)",
                   true);
    AddFileCommand(*aes, "decrypt", "decrypt IN (default: standard input) to OUT (default: standard output)",
                   false);
    AddTextCommand(*aes, "encrypt-text",
                   "encrypt TEXT (default: standard input); prints the Base64 cipher text", true);
    AddTextCommand(*aes, "decrypt-text",
                   "decrypt the Base64 cipher text BASE64 (default: standard input); writes the plain bytes "
                   "to standard output",
                   false);
    aes->add_subcommand("key", "print the AES-256 key the pass phrase gives, as 64 hex digits (secret: warns "
                               "on standard error)")
        ->callback(RunKey);
});

} // namespace

} // namespace ruririvuda::tool
