// The CRC-32 service: ICRC32 (and IHash through the same reference), checksums as unsigned decimal.
#pragma once

#include "objects/uScInterfacedObject.h"

namespace ruririvuda {

// Decimal digits of the unsigned value: no sign, no leading zeros ("0" for zero).
Text Crc32Text(uint32 checksum);

class TCRC32 final : public TScInterfacedObject<ICRC32> {
public:
    Text RURIRIVUDA_CALL DigestOfFile(const Text& fileName) override;
    Text RURIRIVUDA_CALL DigestOfStream(TStream& stream) override;
    Text RURIRIVUDA_CALL DigestOfText(const Text& text) override;
    uint32 RURIRIVUDA_CALL SeededFileChecksum(const Text& fileName, uint32 seed) override;
};

} // namespace ruririvuda
