// The module's exported functions.
#include <RURirivuda/Factories.h>

#include <mutex>
#include <vector>

#include "blowfish/Blowfish.h"
#include "frame/uSingleton.h"
#include "services/uScCRC32.h"
#include "services/uScCrypto.h"
#include "services/uScSHA1.h"

using namespace ruririvuda;

namespace {
// A Blowfish service object lives until the process ends: its AddRef and Release do not count. Each
// one is listed here, so it stays reachable (and leak checkers see it as kept, not lost).
class TProcessBlowfish : public TBlowfish {
public:
    TProcessBlowfish() : TBlowfish(nullptr) {
        static std::mutex lock;
        static auto* kept = new std::vector<TBlowfish*>;
        std::lock_guard<std::mutex> guard(lock);
        kept->push_back(this);
    }
};
} // namespace

extern "C" {

// clang-format off
void LoadAES(ICrypto** intf) { DeliverService<TCrypto>(intf, cmCBC); }
void LoadAESECB(ICrypto** intf) { DeliverService<TCrypto>(intf, cmECB); }
void LoadMD5(IHash** intf) { DeliverService<TMD5>(intf); }
void LoadSHA1(IHash** intf) { DeliverService<TSHA1>(intf); }
void LoadCRC32(ICRC32** intf) { DeliverService<TCRC32>(intf); }
void LoadBlowFish(IBlowfish** intf) { DeliverService<TProcessBlowfish>(intf); }
void ClearSingletons() { FreeRegistry(); }
// clang-format on

} // extern "C"
