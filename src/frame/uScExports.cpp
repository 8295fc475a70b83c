// The module's exported functions.
#include <RURirivuda/Factories.h>

#include "blowfish/Blowfish.h"
#include "codecs/uTAVRENCrypt.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"
#include "platform/Secret.h"
#include "services/uScBase64.h"
#include "services/uScCRC32.h"
#include "services/uScCrypto.h"
#include "services/uScSHA1.h"
#include "services/uZLibCompress.h"
#include "services/uScSignature.h"

using namespace ruririvuda;

namespace {
// A setting as owned secret bytes, whichever form the setting hands out.
[[maybe_unused]] TSecretBytes OwnedKey(Text&& key) {
    TSecretBytes owned(key.data(), key.size());
    SecureZero(key);
    return owned;
}
[[maybe_unused]] TSecretBytes OwnedKey(TSecretBytes&& key) {
    return std::move(key);
}
} // namespace

extern "C" {

// clang-format off
void LoadAES(ICrypto** intf) { DeliverService<TCrypto>(intf, cmCBC); }
void LoadAESECB(ICrypto** intf) { DeliverService<TCrypto>(intf, cmECB); }
void LoadMD5(IHash** intf) { DeliverService<TMD5>(intf); }
void LoadSHA1(IHash** intf) { DeliverService<TSHA1>(intf); }
void LoadCRC32(ICRC32** intf) { DeliverService<TCRC32>(intf); }
void LoadBase64(IBase64** intf) { DeliverService<TBase64>(intf); }
void LoadCompress(ICompress** intf) { DeliverService<TCompress>(intf); }
void LoadBlowFish(IBlowfish** intf) { DeliverService<TBlowfish>(intf, nullptr); } // lives until the process ends
void ClearSingletons() { FreeRegistry(); }
Text TAVRENEncrypt(const Text& text) { return UrlToken(text, OwnedKey(TokenKeySetting()).View()); }
void LoadDSA(ISignature** intf) { DeliverService<TSignature>(intf, OwnedKey(PassphraseSetting())); }
// clang-format on

} // extern "C"
