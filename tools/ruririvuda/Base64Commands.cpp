// base64 encode|decode|bill-decode [--text TEXT | IN [OUT]].
#include "Tool.h"

#include "layouts/BillData.h"

namespace ruririvuda::tool {

namespace {

enum class TOperation { Encode, Decode, BillDecode };

struct TBase64Options {
    std::string text;
    std::string in = "-", out = "-";
};

TInterfacePtr<IBase64> NewService() {
    TInterfacePtr<IBase64> service;
    LoadBase64(service.Out());
    return service;
}

void WriteResult(const std::string& out, const std::string& bytes) {
    TOutputFile output(out);
    output.Stream().WriteBuffer(bytes.data(), static_cast<int64>(bytes.size()));
    output.Commit();
}

// Gives back the exit code: kDone after a result is written, kNegative only for text that is not
// bill data. Other failures leave as exceptions and never reach a return.
int Run(const TBase64Options& o, bool haveText, TOperation operation) {
    auto service = NewService();
    if (operation == TOperation::Encode) {
        if (haveText) {
            PrintLine(service->EncodeText(o.text));
            return kDone;
        }
        // Bytes in, text out: the characters and one newline.
        TInputFile input(o.in);
        // Opened after the input, so an input that cannot be opened ends the command before the
        // output is touched.
        TOutputFile output(o.out);
        service->EncodeStream(input.Stream(), output.Stream());
        output.Stream().WriteBuffer("\n", 1);
        output.Commit();
        return kDone;
    }
    if (operation == TOperation::Decode) {
        // The text and the bytes, each held once: the output has its room from the start, so it is
        // never copied while it grows, and nothing is written before the whole text has decoded.
        TMemoryStream text, bytes;
        if (haveText)
            text.WriteBuffer(o.text.data(), static_cast<int64>(o.text.size()));
        else
            ReadTextInputInto(o.in, text);
        // A named file's faults are said with its name.
        if (!haveText && o.in != "-")
            Naming(o.in, [&] { CheckBase64Text(text); });
        else
            CheckBase64Text(text);
        // Four characters carry at most three bytes: 8 characters reserve 6. Line breaks in the
        // text only make the estimate larger.
        bytes.SetSize(text.Size() / 4 * 3);
        // Sets the size back to zero before decoding. Otherwise Size() below would still count
        // reserved room, and the output could end in bytes the decoder never wrote.
        bytes.Clear();
        service->DecodeStream(text, bytes);
        TOutputFile output(o.out);
        output.Stream().WriteBuffer(bytes.Memory(), bytes.Size());
        output.Commit();
        return kDone;
    }
    const std::string text = haveText ? o.text : ReadTextInput(o.in);
    const std::string bytes = service->DecodeBillData(text);
    // The service reports a failed decode as this fixed text, not as an exception, so it has to be
    // compared before anything is written. Returning here leaves OUT unopened.
    if (bytes == kBillDataFailure) {
        ReportError("not bill data: the decoded bytes are not a complete LZO1X stream");
        return kNegative;
    }
    WriteResult(o.out, bytes);
    return kDone;
}

void Add(CLI::App& base64, int& exitCode, const char* name, const char* description, TOperation operation) {
    // The parser keeps references to these fields and fills them after Add has returned. The
    // callback's copy of the pointer keeps them alive until then. exitCode is captured by
    // reference, so the caller's variable must outlive the parsing.
    auto o = std::make_shared<TBase64Options>();
    CLI::App* cmd = base64.add_subcommand(name, description);
    cmd->fallthrough(); // global options after the command
    auto* text = cmd->add_option("--text", o->text, "this TEXT instead of a file")->type_name("TEXT");
    auto* in = cmd->add_option("IN", o->in, "input file; - or absent: standard input")->type_name("FILE");
    cmd->add_option("OUT", o->out, "output file; - or absent: standard output")->type_name("FILE");
    // With --text, a positional argument would land in IN first and be refused, so OUT keeps its
    // default and the result goes to standard output.
    text->excludes(in);
    cmd->callback([o, text, operation, &exitCode] { exitCode = Run(*o, text->count() > 0, operation); });
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    CLI::App* base64 = app.add_subcommand("base64", "Base64 (RFC 4648) and bill-data decoding");
    base64->require_subcommand(1);
    // Needed beside the same call on each operation: that one hands an unknown option up to
    // base64, this one hands it on to the application.
    base64->fallthrough();
    Add(*base64, exitCode, "encode",
        "encode the bytes of IN (default: standard input); writes the Base64 text, one line, to OUT "
        "(default: standard output)",
        TOperation::Encode);
    Add(*base64, exitCode, "decode",
        "decode a Base64 text (line breaks ignored) from IN (default: standard input); writes the bytes to "
        "OUT (default: standard output)",
        TOperation::Decode);
    Add(*base64, exitCode, "bill-decode",
        "decode bill data (Base64 with '-' padding of an LZO1X stream) from IN (default: standard input) "
        "to OUT (default: standard output); exit 1 when it is not bill data",
        TOperation::BillDecode);
});

} // namespace

} // namespace ruririvuda::tool
