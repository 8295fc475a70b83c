/*
 * Fills the buffer from the system's preferred generator in bounded chunks.
 */
#include "platform/Entropy.h"

#include <windows.h>

#include <bcrypt.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

void OsRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // ULONG has 32 bits, so a larger count must be split: 0x50000000 bytes go as 0x40000000,
        // then 0x10000000.
        const ULONG chunk = static_cast<ULONG>(count > 0x40000000u ? 0x40000000u : count);
        if (::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            throw Exception("The operating system's random generator cannot be read");
        out += chunk;
        count -= chunk;
    }
}

} // namespace ruririvuda
