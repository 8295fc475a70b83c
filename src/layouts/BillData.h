// Bill data: the table-driven Base64 with "-" padding (codecs/uDecoder4To3_14BitsCoderTable_compatible.h)
// of an LZO1X stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <RURirivuda/Types.h>

namespace ruririvuda {

// What DecodeBillData answers for anything that is not bill data: the GBK bytes of
// "帐单数据信息解压缩失败！" (24 bytes).
inline constexpr std::string_view kBillDataFailure =
    "\xD5\xCA\xB5\xA5\xCA\xFD\xBE\xDD\xD0\xC5\xCF\xA2\xBD\xE2\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC\xA3\xA1";

// Bill-data decoding: the table decoder, then LZO1X through liblzo2's safe decompressor with an output
// bound of 250 times the decoded size, the output allocated at the size the stream describes. Bytes
// after the end-of-stream marker are ignored. Every failure of the decompression gives kBillDataFailure;
// memory that cannot be had raises Exception("not enough memory for N bytes of bill data").
Text DecodeBillDataText(const Text& billData);

// How many bytes the LZO1X stream of n bytes at data says it produces, found by walking its
// instructions without copying a byte, so that the output can be allocated at its real size. A stream
// cut short counts what it holds; the walk stops once the count exceeds limit. It is a first guess for
// the decompressor, which checks everything itself: a stream the walk misjudges still decodes exactly.
std::uint64_t Lzo1xDescribedLength(const uint8* data, std::size_t n, std::uint64_t limit);

} // namespace ruririvuda
