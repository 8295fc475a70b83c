/*
 * Reads a variable through getenv; one set but empty gives an empty Text, not nullopt.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace ruririvuda {

std::optional<Text> EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return Text(value);
}

} // namespace ruririvuda
