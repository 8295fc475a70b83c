/*
 * Compresses and restores streams, files and texts by wrapping source and target as streams and
 * running one CompressStep or DecompressStep between them. Text results gather in a memory stream,
 * while file results go to a replacing file that must be committed last. The file forms open their
 * source before they begin the replacement.
 */
#include "services/uZLibCompress.h"

#include <memory>

#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

void TCompress::CompressStream(TStream& src, TStream& dst, TCompressionLevel level) {
    CompressStep(src, dst, level);
}

void TCompress::DecompressStream(TStream& src, TStream& dst) {
    DecompressStep(src, dst);
}

std::unique_ptr<TStream> TCompress::CompressTextToStream(const Text& text, TCompressionLevel level) {
    // The caller owns this stream and gets it as CompressStep leaves it, with no rewind here.
    auto result = std::make_unique<TMemoryStream>();
    TStringStream in(text);
    CompressStep(in, *result, level);
    return result;
}

Text TCompress::DecompressStreamToText(TStream& src) {
    TMemoryStream out;
    DecompressStep(src, out);
    return out.DataString();
}

void TCompress::CompressFile(const Text& src, const Text& dst, TCompressionLevel level) {
    TFileStream in(src, kReadDenyWriters);
    TReplacingFile out(dst);
    CompressStep(in, out.Stream(), level);
    // An exception from CompressStep skips this line, so only finished output is committed.
    out.Commit();
}

void TCompress::DecompressFile(const Text& src, const Text& dst) {
    TFileStream in(src, kReadDenyWriters);
    TReplacingFile out(dst);
    DecompressStep(in, out.Stream());
    out.Commit();
}

void TCompress::CompressFileInPlace(const Text& fileName, TCompressionLevel level) {
    TFileStream file(fileName, kReadWriteExclusive);
    TReplacingFile out(fileName);
    // The old bytes are still being read while the new ones are written, so they need separate
    // files.
    CompressStep(file, out.Stream(), level);
    out.Commit();
}

void TCompress::DecompressFileInPlace(const Text& fileName) {
    TFileStream file(fileName, kReadWriteExclusive);
    TReplacingFile out(fileName);
    DecompressStep(file, out.Stream());
    out.Commit();
}

void TCompress::CompressTextToFile(const Text& text, const Text& dst, TCompressionLevel level) {
    TStringStream in(text);
    TReplacingFile out(dst);
    CompressStep(in, out.Stream(), level);
    out.Commit();
}

Text TCompress::DecompressFileToText(const Text& src) {
    TFileStream in(src, kReadDenyWriters);
    // Holds the whole plain text, so memory use follows the decompressed size, not the file's.
    TMemoryStream out;
    DecompressStep(in, out);
    return out.DataString();
}

} // namespace ruririvuda
