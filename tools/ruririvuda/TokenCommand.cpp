// token [TEXT]: the URL token under the token key (RURIRIVUDA_TOKEN_KEY_FILE, or --token-key-file).
#include "Tool.h"

namespace ruririvuda::tool {

namespace {

const TRegistration registration([](CLI::App& app, int&) {
    auto text = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "token", "the URL token of TEXT (default: standard input) on standard output: DES-CBC, Base64, "
                 "percent-escaped");
    cmd->fallthrough(); // global options after the command
    auto* option = cmd->add_option("TEXT", *text, "the text; absent: standard input")->type_name("TEXT");
    cmd->callback([text, option] { PrintLine(TAVRENEncrypt(option->count() ? *text : ReadTextInput("-"))); });
});

} // namespace

} // namespace ruririvuda::tool
