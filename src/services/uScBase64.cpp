#include "services/uScBase64.h"

#include <cstddef>

#include <RURirivuda/Exceptions.h>

#include "engine/LbStreams.h"
#include "engine/LbString.h"
#include "platform/CheckedSize.h"

namespace ruririvuda {

namespace {

[[noreturn]] void CannotGrow() {
    throw EWriteError("The memory stream cannot grow to hold this write");
}

} // namespace

// The text operations read the caller's text where it lies and write into the text they answer, made
// room for once: one copy of the input and one of the output, whatever their size.
Text TBase64::EncodeText(const Text& text) {
    TBytesReader in(text.data(), text.size());
    Text result;
    std::size_t room = 0;
    if (!Base64Length(text.size(), room) || !TTextWriter::Reserve(result, static_cast<int64>(room)))
        CannotGrow();
    TTextWriter out(result, false);
    Base64EncodeStream(in, out);
    return result;
}

Text TBase64::DecodeText(const Text& base64) {
    TBytesReader in(base64.data(), base64.size());
    Text result;
    if (!TTextWriter::Reserve(result, static_cast<int64>(base64.size() / 4 * 3))) CannotGrow();
    TTextWriter out(result, false);
    Base64DecodeStream(in, out);
    return result;
}

void TBase64::EncodeStream(TStream& in, TStream& out) {
    Base64EncodeStream(in, out);
}

void TBase64::DecodeStream(TStream& in, TStream& out) {
    Base64DecodeStream(in, out);
}

Text TBase64::DecodeBillData(const Text& billData) {
    return DecodeBillDataText(billData);
}

} // namespace ruririvuda
