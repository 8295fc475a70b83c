// compress [--level 0|1|2|3] ([IN [OUT]] | --in-place FILE), decompress ([IN [OUT]] | --in-place FILE);
// IN and OUT default to standard input and output.
#include "Tool.h"

namespace ruririvuda::tool {

namespace {

// level is a plain int so that the parser can read and range-check a number before Run converts
// it. An empty inPlace selects the stream form.
struct TCompressOptions {
    int level = clDefault;
    std::string in = "-", out = "-", inPlace;
};

void Run(const TCompressOptions& o, bool compress) {
    TInterfacePtr<ICompress> service;
    LoadCompress(service.Out());
    // The cast relies on the range check in Add, which lets only 0 to 3 through. The decompress
    // command has no --level, so it keeps the default here and never uses it.
    const auto level = static_cast<TCompressionLevel>(o.level);
    if (!o.inPlace.empty()) {
        // The file is replaced only by a complete result.
        if (compress)
            service->CompressFileInPlace(o.inPlace, level);
        else
            service->DecompressFileInPlace(o.inPlace);
        return;
    }
    // The input is opened first, so a failure there comes before the output is set up. An error
    // during the work skips Commit.
    TInputFile input(o.in);
    auto progress = WithProgress(input.Stream(), (compress ? "compressing " : "decompressing ") + input.Name());
    TOutputFile output(o.out);
    if (compress)
        service->CompressStream(*progress, output.Stream(), level);
    else
        service->DecompressStream(*progress, output.Stream());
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
