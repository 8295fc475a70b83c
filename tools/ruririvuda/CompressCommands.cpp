// compress [--level 0|1|2|3] ([IN [OUT]] | --in-place FILE), decompress ([IN [OUT]] | --in-place FILE);
// IN and OUT default to standard input and output.
#include "Tool.h"

#include "layouts/ZLibLayout.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda::tool {

namespace {

// level is a plain int so that the parser can read and range-check a number before Run converts
// it. An empty inPlace selects the stream form.
struct TCompressOptions {
    int level = clDefault;
    std::string in = "-", out = "-", inPlace;
};

// The layout's refusals of data that is no size-prefixed layout at all (too short for the size field,
// a negative size field, one the data cannot reach) say so, and name gzip data by its first two bytes.
template <class F>
void Decompressing(TStream& in, F&& run) {
    try {
        run();
    } catch (const Exception& e) {
        const Text message = e.Message();
        if (message != SUnknownFileType && message != SNegativeSize && message != SShortData) throw;
        uint8 magic[2] = {};
        in.SetPosition(0);
        const bool gzip = ReadAtMost(in, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
        throw Exception(std::string("not the size-prefixed zlib layout") +
                        (gzip ? " (gzip data: it starts with 1F 8B)" : "") + ": " + message);
    }
}

void Run(const TCompressOptions& o, bool compress) {
    // -9 is no file name here: the level has its option.
    for (const std::string* name : {&o.in, &o.out, &o.inPlace})
        if (name->size() > 1 && (*name)[0] == '-' &&
            name->find_first_not_of("0123456789", 1) == std::string::npos)
            throw CLI::ValidationError(*name, "no such option: give the level as --level N (0 to 3)");
    TInterfacePtr<ICompress> service;
    LoadCompress(service.Out());
    const auto level = static_cast<TCompressionLevel>(o.level);
    const char* doing = compress ? "compressing " : "decompressing ";
    if (!o.inPlace.empty()) {
        // As the service's in-place forms: the file held exclusively, replaced only by a complete result.
        TFileStream file(o.inPlace, kReadWriteExclusive);
        auto progress = WithProgress(file, doing + o.inPlace);
        TReplacingFile replacement(o.inPlace);
        Naming(o.inPlace, [&] {
            if (compress)
                service->CompressStream(*progress, replacement.Stream(), level);
            else
                Decompressing(file, [&] { service->DecompressStream(*progress, replacement.Stream()); });
        });
        replacement.Commit();
        return;
    }
    TInputFile input(o.in);
    auto progress = WithProgress(input.Stream(), doing + input.Name());
    TOutputFile output(o.out);
    NamingInput(input, [&] {
        if (compress)
            service->CompressStream(*progress, output.Stream(), level);
        else
            Decompressing(input.Stream(), [&] { service->DecompressStream(*progress, output.Stream()); });
    });
    output.Commit();
}

void Add(CLI::App& app, const char* name, const char* description, bool compress) {
    auto o = std::make_shared<TCompressOptions>();
    CLI::App* cmd = app.add_subcommand(name, description);
    cmd->fallthrough(); // global options after the command
    if (compress)
        cmd->add_option("--level", o->level, "0 none, 1 fastest, 2 default, 3 maximum (default 2)")
            ->check(CLI::Range(0, 3).description(""))
            ->type_name("N");
    auto* in = cmd->add_option("IN", o->in, "input file; - or absent: standard input")->type_name("FILE");
    auto* out =
        cmd->add_option("OUT", o->out, "output file; - or absent: standard output")->type_name("FILE");
    auto* inPlace =
        cmd->add_option("--in-place", o->inPlace,
                        "replace FILE by its result, only once the whole result is there (not with "
                        "IN or OUT)")
            ->type_name("FILE");
    // Each call returns the in-place option itself, so both exclusions apply to it. Run can
    // therefore ignore in and out in its in-place branch: neither can have been given.
    inPlace->excludes(in)->excludes(out);
    cmd->callback([o, compress] { Run(*o, compress); });
}

// Both commands sit directly on the app, without a parent command. The exit code parameter is
// unnamed because neither sets it; failures leave Run as exceptions.
const TRegistration registration([](CLI::App& app, int&) {
    Add(app, "compress",
        "compress IN (default: standard input) into the size-prefixed zlib layout, written to OUT (default: "
        "standard output)",
        true);
    Add(app, "decompress",
        "decompress the size-prefixed zlib layout of IN (default: standard input) to OUT (default: standard "
        "output)",
        false);
});

} // namespace

} // namespace ruririvuda::tool
