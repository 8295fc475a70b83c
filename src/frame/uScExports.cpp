// The module's exported functions.
#include <RURirivuda/Factories.h>

#include "blowfish/Blowfish.h"
#include "frame/uSingleton.h"
#include "services/uScCRC32.h"
#include "services/uScCrypto.h"
#include "services/uScSHA1.h"

using namespace ruririvuda;

extern "C" {

// clang-format off
void LoadAES(ICrypto** intf) { DeliverService<TCrypto>(intf, cmCBC); }
void LoadAESECB(ICrypto** intf) { DeliverService<TCrypto>(intf, cmECB); }
void LoadMD5(IHash** intf) { DeliverService<TMD5>(intf); }
void LoadSHA1(IHash** intf) { DeliverService<TSHA1>(intf); }
void LoadCRC32(ICRC32** intf) { DeliverService<TCRC32>(intf); }
void LoadBlowFish(IBlowfish** intf) { DeliverService<TBlowfish>(intf, nullptr); } // lives until the process ends
void ClearSingletons() { FreeRegistry(); }
// clang-format on

} // extern "C"
