// The module calls no COM object, and the loader lock forbids CoInitializeEx in DllMain (it may load
// DLLs and start threads): the loading thread's apartment stays the host's business.
#include "platform/Com.h"

namespace ruririvuda {

bool ComInitialize() {
    return false;
}
void ComUninitialize() {}

} // namespace ruririvuda
