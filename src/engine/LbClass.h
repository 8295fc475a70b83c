// The engine's component classes: the cipher family (TLbCipher, TLbSymmetricCipher, TLbRijndael) and
// the hash family (TLbHash, TLbMD5, TLbSHA1). They hold mode, key size, key, digest and read buffer and
// dispatch to the digests and drivers; they contain no cryptography of their own.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbConst.h"
#include "platform/Component.h"

namespace ruririvuda {

class TLBBase : public TComponent {
public:
    using TComponent::TComponent;
};

class TLBBaseComponent : public TLBBase {
public:
    using TLBBase::TLBBase;
    // Always the engine's version text, "2.07"; assigning is accepted and ignored.
    Text Version() const { return LbMessageText(TLbMessage::Version); }
    void SetVersion(const Text&) {}
};

// ---- hash components ----

// ---- cipher components ----

} // namespace ruririvuda
