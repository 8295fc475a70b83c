/*
 * Fills the buffer from getrandom in a loop, since one call may deliver fewer bytes than asked.
 */
#include "platform/Entropy.h"

#include <cerrno>
#include <sys/random.h>

#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

void OsRandomBytes(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        // A signal that interrupts the call before any bytes arrive is no failure, so it is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Exception("The operating system's random generator cannot be read");
        out += n;
        count -= static_cast<std::size_t>(n);
    }
}

} // namespace ruririvuda
