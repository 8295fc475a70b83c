// The Base64 service: texts and streams through the Base64 stream codec (RFC 4648, "=" padding), and
// bill data: table-driven Base64 with "-" padding of an LZO1X stream.
#pragma once

#include <string_view>

#include "frame/uDLLEntryBase.h"

namespace ruririvuda {

// What DecodeBillData answers for anything that is not bill data: the GBK bytes of
// "帐单数据信息解压缩失败！" (24 bytes).
inline constexpr std::string_view kBillDataFailure =
    "\xD5\xCA\xB5\xA5\xCA\xFD\xBE\xDD\xD0\xC5\xCF\xA2\xBD\xE2\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC\xA3\xA1";

// Bill-data decoding: the table decoder, then LZO1X through liblzo2's safe decompressor into an output
// of 250 times the decoded size. Bytes after the end-of-stream marker are ignored. Every failure of the
// decompression gives kBillDataFailure; only exhausted memory for the two buffers is raised.
Text DecodeBillDataText(const Text& billData);

class TBase64 final : public TScInterfacedObject<IBase64> {
public:
    Text RURIRIVUDA_CALL EncodeText(const Text& text) override;
    // Raises Exception("Invalid Base64 Character") as the stream decoder does.
    Text RURIRIVUDA_CALL DecodeText(const Text& base64) override;
    // Both read from the input's position to its end and write at the output's position; neither
    // stream is repositioned.
    void RURIRIVUDA_CALL EncodeStream(TStream& in, TStream& out) override;
    void RURIRIVUDA_CALL DecodeStream(TStream& in, TStream& out) override;
    Text RURIRIVUDA_CALL DecodeBillData(const Text& billData) override;
};

} // namespace ruririvuda
