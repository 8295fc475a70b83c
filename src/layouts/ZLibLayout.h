// The size-prefixed zlib layout: an 8-byte little-endian signed count of the uncompressed bytes, then
// one zlib stream (RFC 1950) of them. Levels: 0 none (stored blocks), 1 fastest, 2 zlib's default, 3
// maximum (zlib 9); a level above 3 is rejected before anything is written.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

namespace ruririvuda {

inline constexpr const char* SUnknownFileType = "Error: Unknow File Type! DeCompress Failed!";
inline constexpr const char* SNegativeSize = "Invalid compressed data: the size field is negative";
inline constexpr const char* SShortData =
    "Invalid compressed data: it ends before the size its size field records";
inline constexpr const char* SDamagedData = "Invalid compressed data: the zlib stream is damaged";

// The compression step: the source's whole size as the size field at the destination's position,
// then the zlib stream of the whole source (rewound first). The destination ends after the stream,
// the source at its end. The zlib stream is byte for byte compress2's of the same bytes at the same
// level, whichever kinds of stream are given; memory use beyond in-memory streams is a few fixed
// buffers. Raises Exception for a level above 3.
void CompressStep(TStream& source, TStream& destination, TCompressionLevel level);

// The decompression step: exactly the size field's count of bytes, written at the destination's
// position, from the zlib stream after it, which must end right there with a valid checksum; bytes
// after the stream are not read. Below 8 bytes: Exception(SUnknownFileType). A size field of 0 alone writes
// nothing, a negative one raises SNegativeSize. A stream that ends before the count, or a count more
// than any stream of the source's length can hold, raises SShortData; any other damage (a wrong or
// missing checksum, more bytes than the count) SDamagedData with the reason in
// parentheses. Bytes written before an error stay in the destination. Memory use does not depend on
// the size field: an in-memory destination grows as the bytes come out.
void DecompressStep(TStream& source, TStream& destination);

} // namespace ruririvuda
