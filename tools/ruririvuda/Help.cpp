#include "Help.h"

#include "Progress.h"
#include "platform/StdStreams.h"

namespace ruririvuda::tool {

namespace {

// Help pages: each option's name and what it takes on one line, its description on the next lines,
// wrapped; which options need or exclude which is said in the descriptions, not in parser terms.
// Commands are listed with their descriptions wrapped beside them.
class THelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
        std::string opts = " " + opt->get_type_name();
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) opts += "...";
        return opts;
    }
    std::string make_option(const CLI::Option* opt, bool positional) const override {
        return "  " + make_option_name(opt, positional) + make_option_opts(opt) + "\n" +
               Wrapped(opt->get_description(), 6, 6);
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::string name = "  " + sub->get_display_name();
        const size_t column = 16;
        if (name.size() + 1 >= column) return name + "\n" + Wrapped(sub->get_description(), column, column);
        return name + Wrapped(sub->get_description(), column, column - name.size());
    }

private:
    // The words of text in lines of at most 100 columns, each line indented by indent, the first by
    // first (it may follow text already on its line). Two blanks in a row (as in "DIGEST  NAME") are
    // kept together with the words around them.
    static std::string Wrapped(const std::string& text, size_t indent, size_t first) {
        std::string out, line(first, ' ');
        size_t start = first, at = 0;
        while (at < text.size()) {
            size_t end = at;
            while ((end = text.find(' ', end)) != std::string::npos && text.compare(end, 2, "  ") == 0)
                end += 2;
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(at, end - at);
            at = end + 1;
            if (line.size() > start && line.size() + 1 + word.size() > 100) {
                out += line + "\n";
                line.assign(indent, ' ');
                start = indent;
            }
            line += (line.size() > start ? " " : "") + word;
        }
        return line.size() > start ? out + line + "\n" : out;
    }
};

} // namespace

void UseHelpPages(CLI::App& app) {
    app.formatter(std::make_shared<THelpFormatter>());
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
}

void GroupHelpPages(CLI::App& app) {
    auto operations = std::make_shared<THelpFormatter>();
    operations->label("SUBCOMMAND", "OPERATION");
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Commands");
        if (!command->get_subcommands({}).empty()) command->formatter(operations);
        for (CLI::App* operation : command->get_subcommands({})) operation->group("Operations");
    }
}

// A word that names no command is left over as an extra argument, so the parser only reports that
// no command was given; this names it instead.
void ReportUsageError(CLI::App& app, const CLI::ParseError& error) {
    CLI::App* command = &app;
    std::string path = "ruririvuda";
    while (!command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
        path += " " + command->get_name();
    }
    // Words the command did not take went on to the ones above it (global options are taken there).
    auto rest = command->remaining();
    if (rest.empty()) rest = app.remaining();
    const bool wantsCommand = command->get_require_subcommand_min() > 0;
    const char* what = command == &app ? "command" : "operation";
    std::string message = "ruririvuda: ";
    if (wantsCommand && !rest.empty() && rest.front().rfind('-', 0) != 0)
        message += std::string("unknown ") + what + " \"" + rest.front() + "\"";
    else if (wantsCommand)
        message += std::string("no ") + what + " given";
    else
        message += error.what();
    ClearProgressLine();
    WriteStdError(
        message + "\n" +
        std::static_pointer_cast<CLI::Formatter>(command->get_formatter())->make_usage(command, path) +
        "Run '" + path + " --help' for more.\n");
}

} // namespace ruririvuda::tool
