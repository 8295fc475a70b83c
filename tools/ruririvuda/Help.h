// Help pages and usage errors.
#pragma once

#include "Tool.h"

namespace ruririvuda::tool {

// The tool's help pages, set before the commands are added, which take them over.
void UseHelpPages(CLI::App& app);
// Once the commands are added: commands and operations listed under their own headings.
void GroupHelpPages(CLI::App& app);

// A usage error: what was wrong, said in the terms of the command it concerns, then the usage line.
void ReportUsageError(CLI::App& app, const CLI::ParseError& error);

} // namespace ruririvuda::tool
