#include "frame/uSecurityEntry.h"

namespace ruririvuda {

void StartModule() {}
void StopModule() {}

} // namespace ruririvuda
