/*
 * Always answers false, so StopModule skips the empty ComUninitialize.
 */
#include "platform/Com.h"

namespace ruririvuda {

bool ComInitialize() {
    return false;
}
void ComUninitialize() {}

} // namespace ruririvuda
