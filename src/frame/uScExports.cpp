// The module's exported functions.
#include <RURirivuda/Factories.h>

#include "frame/uSingleton.h"
#include "services/uScCRC32.h"
#include "services/uScCrypto.h"
#include "services/uScSHA1.h"
#include "services/uScSignature.h"
#include "frame/uSettings.h"
#include "platform/Secret.h"

using namespace ruririvuda;

extern "C" {

// clang-format off
void LoadAES(ICrypto** intf) { DeliverService<TCrypto>(intf, cmCBC); }
void LoadAESECB(ICrypto** intf) { DeliverService<TCrypto>(intf, cmECB); }
void LoadMD5(IHash** intf) { DeliverService<TMD5>(intf); }
void LoadSHA1(IHash** intf) { DeliverService<TSHA1>(intf); }
void LoadCRC32(ICRC32** intf) { DeliverService<TCRC32>(intf); }
void ClearSingletons() { FreeRegistry(); }
void LoadDSA(ISignature** intf) {
    Text phrase = PassphraseSetting();
    const TSecretBytes passphrase(phrase.data(), phrase.size());
    SecureZero(phrase);
    DeliverService<TSignature>(intf, passphrase);
}
// clang-format on

} // extern "C"
