// PEM DSA keys from any text: a key or the reader's EInputError, never a fault. A key that is read is
// exported again and reads back to the same public numbers; a refused text leaves both keys cleared.
// A public key taken is in the one DER encoding: its block's bytes are those of the key exported again,
// so a length, an integer or a bit string in any other form is refused.
#include <cstdint>
#include <cstdlib>

#include <RURirivuda/Exceptions.h>

#include "FuzzSupport.h"
#include "asym/LbDSAExchange.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

namespace {

// The bytes of the text's one "PUBLIC KEY" block; empty when it has none, more than one block of any
// other kind than "DSA PARAMETERS", or a body that is no Base64.
std::string PublicKeyBlock(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----",
                                      kEnd = "-----END PUBLIC KEY-----";
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos || text.find(kBegin, begin + 1) != std::string_view::npos) return {};
    for (std::size_t at = text.find("-----BEGIN "); at != std::string_view::npos;
         at = text.find("-----BEGIN ", at + 1))
        if (at != begin && text.compare(at, 31, "-----BEGIN DSA PARAMETERS-----") != 0) return {};
    const std::size_t end = text.find(kEnd, begin);
    if (end == std::string_view::npos) return {};
    std::string body;
    for (const char c : text.substr(begin + kBegin.size(), end - begin - kBegin.size()))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body.push_back(c);
    try {
        TStringStream in(body);
        TMemoryStream out;
        Base64DecodeStream(in, out);
        return out.DataString();
    } catch (const Exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TLbDSAPemKey key;
    try {
        DSAKeyFromPem(text, key);
    } catch (const EInputError&) {
        Check(key.publicKey.NumP.ByteCount() == 0 && key.privateKey.NumX.ByteCount() == 0,
              "a refused key left numbers behind");
        return 0;
    }
    const Text exported = DSAPublicKeyToPem(key.publicKey);
    const std::string block = PublicKeyBlock(text);
    if (!key.isPrivate && !block.empty())
        Check(block == PublicKeyBlock(exported), "a public key read does not encode back to its bytes");
    TLbDSAPemKey again;
    DSAKeyFromPem(exported, again);
    Check(!again.isPrivate && again.publicKey.HexP() == key.publicKey.HexP() &&
              again.publicKey.HexQ() == key.publicKey.HexQ() &&
              again.publicKey.HexG() == key.publicKey.HexG() &&
              again.publicKey.HexY() == key.publicKey.HexY(),
          "the exported public key reads back differently");
    return 0;
}
