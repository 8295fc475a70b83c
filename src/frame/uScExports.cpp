// The module's exported functions.
#include <RURirivuda/Factories.h>

#include "frame/uSingleton.h"
#include "services/uScCRC32.h"

using namespace ruririvuda;

extern "C" {

void LoadCRC32(ICRC32** intf) {
    DeliverService<TCRC32>(intf);
}

void ClearSingletons() {
    FreeRegistry();
}

} // extern "C"
