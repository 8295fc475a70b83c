// The Base64 service: texts and streams through the Base64 stream codec (RFC 4648, "=" padding), and
// bill data (layouts/BillData.h).
#pragma once

#include "layouts/BillData.h"
#include "objects/uScInterfacedObject.h"

namespace ruririvuda {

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
