// main: the commands registered, the command line parsed, the chosen operation run.
#include "Tool.h"

#include <exception>

#include "Help.h"
#include "Progress.h"
#include "Settings.h"
#include "frame/uSecurityEntry.h"
#include "platform/StdStreams.h"

namespace ruririvuda::tool {

std::vector<TRegister>& Registry() {
    static std::vector<TRegister> registry;
    return registry;
}

} // namespace ruririvuda::tool

using namespace ruririvuda;
using namespace ruririvuda::tool;

int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard descriptor must not be taken by one.
    GuardStandardDescriptors();
    InstallInterruptCleanup();
    UseEnvironmentCharacterSet();
    StartModule();
    CLI::App app("ruririvuda: the services of the RURirivuda security library from the command line",
                 "ruririvuda");
    app.set_version_flag("--version", RURIRIVUDA_VERSION_STRING);
    // Options start with '-' on every system: a Windows parser would take an argument starting with '/'
    // (a cipher text, a path, a token's text) for one. Commands inherit it.
    app.allow_windows_style_options(false);
    UseHelpPages(app);
    app.require_subcommand(1);
    // Global options are taken after the command and its operation too.
    app.fallthrough();
    AddGlobalOptions(app);

    int exitCode = kDone;
    for (const auto& add : Registry()) add(app, exitCode);
    GroupHelpPages(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        ReportUsageError(app, e);
        return kUsage;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kFailed;
    }
    return exitCode;
}
