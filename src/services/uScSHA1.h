// The MD5 and SHA-1 services: IHash with digests as uppercase hexadecimal text.
#pragma once

#include "engine/LbClass.h"
#include "engine/LbUtils.h"
#include "objects/uScInterfacedObject.h"

namespace ruririvuda {

// Each operation hashes its input with the owned component, copies the digest into the service's
// buffer and answers the buffer as hex. Nothing carries over from one operation to the next.
template <class Component, int DigestSize>
class THashService : public TScInterfacedObject<IHash> {
public:
    Text RURIRIVUDA_CALL DigestOfFile(const Text& fileName) override {
        component_.HashOfFile(fileName);
        return Result();
    }
    Text RURIRIVUDA_CALL DigestOfStream(TStream& stream) override {
        component_.HashOfStream(stream);
        return Result();
    }
    Text RURIRIVUDA_CALL DigestOfText(const Text& text) override {
        component_.HashOfText(text);
        return Result();
    }

private:
    Text Result() {
        component_.CopyDigest(digest_);
        return BytesToHex(digest_, DigestSize);
    }

    Component component_{nullptr};
    uint8 digest_[DigestSize] = {};
};

class TMD5 final : public THashService<TLbMD5, 16> {};
class TSHA1 final : public THashService<TLbSHA1, 20> {};

} // namespace ruririvuda
