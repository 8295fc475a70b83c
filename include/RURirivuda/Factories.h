// The module's exports. A host loads the module by file name and resolves these by name; the *Proc
// types are the pointer types to resolve them as.
//
// A factory creates a new service object, stores a reference to its interface in *intf and then
// releases the reference the variable held before (which may destroy that object). *intf must hold
// null or a valid reference. LoadAES, LoadAESECB and LoadDSA take the Passphrase setting, TAVRENEncrypt
// the TokenKey setting: when the file named for it cannot be read they raise Exception saying so, and
// the variable is left as it was. Each LoadBlowFish call makes an object that is never destroyed.
//
// The declarations carry no import or export attribute: hosts resolve these by name at run time, and
// the module marks its own definitions for export.
#pragma once

#include "Interfaces.h"
#include "Types.h"

extern "C" {
void RURIRIVUDA_CALL LoadAES(ruririvuda::ICrypto** intf);
void RURIRIVUDA_CALL LoadAESECB(ruririvuda::ICrypto** intf);
void RURIRIVUDA_CALL LoadMD5(ruririvuda::IHash** intf);
void RURIRIVUDA_CALL LoadSHA1(ruririvuda::IHash** intf);
void RURIRIVUDA_CALL LoadCRC32(ruririvuda::ICRC32** intf);
void RURIRIVUDA_CALL LoadBase64(ruririvuda::IBase64** intf);
void RURIRIVUDA_CALL LoadCompress(ruririvuda::ICompress** intf);
void RURIRIVUDA_CALL LoadDSA(ruririvuda::ISignature** intf);
void RURIRIVUDA_CALL LoadBlowFish(ruririvuda::IBlowfish** intf);
// Destroys the singleton registry with every instance in it; a second call does nothing.
void RURIRIVUDA_CALL ClearSingletons();
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// The URL token of a text: its UTF-8 form (from the locale's character set), DES-CBC under the token
// key, Base64, percent-escaped. The same text and key always give the same token.
ruririvuda::Text RURIRIVUDA_CALL TAVRENEncrypt(const ruririvuda::Text& text);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

namespace ruririvuda {
using TLoadAESProc = void(RURIRIVUDA_CALL*)(ICrypto**);
using TLoadHashProc = void(RURIRIVUDA_CALL*)(IHash**);
using TLoadCRC32Proc = void(RURIRIVUDA_CALL*)(ICRC32**);
using TLoadBase64Proc = void(RURIRIVUDA_CALL*)(IBase64**);
using TLoadCompressProc = void(RURIRIVUDA_CALL*)(ICompress**);
using TLoadDSAProc = void(RURIRIVUDA_CALL*)(ISignature**);
using TLoadBlowFishProc = void(RURIRIVUDA_CALL*)(IBlowfish**);
using TClearSingletonsProc = void(RURIRIVUDA_CALL*)();
using TTAVRENEncryptProc = Text(RURIRIVUDA_CALL*)(const Text&);
} // namespace ruririvuda
