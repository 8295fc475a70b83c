// The module's exported functions: the only definitions that carry the export attribute (the header's
// declarations carry none, so a factory defined here without RURIRIVUDA_EXPORT stays hidden). Each
// factory hands its service the settings it needs, so services never read frame's settings themselves.
#include <RURirivuda/Factories.h>

#include "blowfish/Blowfish.h"
#include "codecs/uTAVRENCrypt.h"
#include "frame/uDLLEntryBase.h"
#include "frame/uSettings.h"
#include "frame/uSingleton.h"
#include "platform/Secret.h"
#include "services/uScBase64.h"
#include "services/uScCRC32.h"
#include "services/uScCrypto.h"
#include "services/uScSHA1.h"
#include "services/uScSignature.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;

extern "C" {

// clang-format off
RURIRIVUDA_EXPORT void LoadAES(ICrypto** intf) { DeliverService<TCrypto>(intf, cmCBC, PassphraseSetting()); }
RURIRIVUDA_EXPORT void LoadAESECB(ICrypto** intf) { DeliverService<TCrypto>(intf, cmECB, PassphraseSetting()); }
RURIRIVUDA_EXPORT void LoadMD5(IHash** intf) { DeliverService<TMD5>(intf); }
RURIRIVUDA_EXPORT void LoadSHA1(IHash** intf) { DeliverService<TSHA1>(intf); }
RURIRIVUDA_EXPORT void LoadCRC32(ICRC32** intf) { DeliverService<TCRC32>(intf); }
RURIRIVUDA_EXPORT void LoadBase64(IBase64** intf) { DeliverService<TBase64>(intf); }
RURIRIVUDA_EXPORT void LoadCompress(ICompress** intf) { DeliverService<TCompress>(intf); }
// Each Blowfish object lives until the process ends.
RURIRIVUDA_EXPORT void LoadBlowFish(IBlowfish** intf) { DeliverService<TBlowfish>(intf, nullptr); }
RURIRIVUDA_EXPORT void LoadDSA(ISignature** intf) {
    DeliverService<TSignature>(intf, PassphraseSetting(),
                               EmptyDigestSignaturesSetting() ? TSignedDigest::Empty : TSignedDigest::CipherText);
}
RURIRIVUDA_EXPORT void ClearSingletons() { FreeRegistry(); }
RURIRIVUDA_EXPORT Text TAVRENEncrypt(const Text& text) { return UrlToken(text, TokenKeySetting().View()); }
// clang-format on

} // extern "C"
