/*
 * Answers CRC-32 checksums of files, streams and texts as decimal text, while the seeded file
 * checksum stays a number.
 */
#include "services/uScCRC32.h"

#include "codecs/SZCRC32.h"
#include "platform/Streams.h"

namespace ruririvuda {

Text Crc32Text(uint32 checksum) {
    return std::to_string(static_cast<uint64>(checksum));
}

Text TCRC32::DigestOfFile(const Text& fileName) {
    return Crc32Text(Crc32OfFile(fileName));
}

Text TCRC32::DigestOfStream(TStream& stream) {
    return Crc32Text(Crc32OfStream(stream));
}

// Goes through a stream over a copy, so a text and a stream with the same bytes give the same
// digits.
Text TCRC32::DigestOfText(const Text& text) {
    TStringStream stream(text);
    return DigestOfStream(stream);
}

uint32 TCRC32::SeededFileChecksum(const Text& fileName, uint32 seed) {
    return Crc32OfFileSeeded(fileName, seed);
}

} // namespace ruririvuda
