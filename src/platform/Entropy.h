// The operating system's random generator, for every secret the library draws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruririvuda {

// Fills the buffer with random bytes from the operating system. Raises Exception when the generator
// cannot be read (never silently falls back to anything weaker).
void OsRandomBytes(void* buffer, std::size_t count);

} // namespace ruririvuda
