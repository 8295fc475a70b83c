// File names given in UTF-8 (the C interface's), and the file layer's texts back in UTF-8. The file
// layer takes names in the ANSI code page (the module's contract); here that is how UTF-8 names reach it.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

// The UTF-8 name (already checked to be valid UTF-8) as the file layer's name for the same file; false
// when the system cannot name that file so (on Windows, a character the ANSI code page lacks). Here,
// where names are bytes and texts UTF-8, the name itself.
bool FileNameFromUtf8(const Text& utf8, Text& name);

// A message of the file layer (which may hold such names) as UTF-8; bytes that start no character of
// the code page become U+FFFD.
Text FileLayerTextToUtf8(const Text& text);

} // namespace ruririvuda
