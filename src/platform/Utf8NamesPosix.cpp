#include "platform/Utf8Names.h"

#include "platform/TextConv.h"

namespace ruririvuda {

bool FileNameFromUtf8(const Text& utf8, Text& name) {
    name = utf8;
    return true;
}

// Names are bytes here, whatever the locale: the UTF-8 the caller gave comes back as it was.
Text FileLayerTextToUtf8(const Text& text) {
    return Utf16ToUtf8(Utf8ToUtf16Lenient(text));
}

} // namespace ruririvuda
