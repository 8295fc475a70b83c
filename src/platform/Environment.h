// The process environment and whole-file reads, for the module's settings.
#pragma once

#include <optional>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// The variable's value, or nothing when it is not set.
std::optional<Text> EnvironmentVariable(const char* name);

} // namespace ruririvuda
