// The engine's algorithms over plain state records owned by the caller: MD5, SHA-1, Rijndael, the
// pass-phrase digest and the key-storage cipher. The cores allocate nothing.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

namespace ruririvuda {

// ---- MD5 and SHA-1 ----

// ---- Rijndael, pass-phrase keys, key-storage cipher ----

} // namespace ruririvuda
