// The factory rule, by which the exported functions hand a new service object to a host.
#pragma once

#include <utility>

#include "frame/uDaRevuVuziIntf.h"
#include "objects/uScInterfacedObject.h"

namespace ruririvuda {

// The factory rule: create the object (the variable is untouched if that raises), store a new reference
// in the host's variable, then release the reference the variable held before.
template <class Service, class I, class... Args>
void DeliverService(I** variable, Args&&... args) {
    EnsureCompanionLibrary();
    I* created = new Service(std::forward<Args>(args)...);
    created->AddRef();
    I* old = *variable;
    *variable = created;
    if (old) old->Release();
}

} // namespace ruririvuda
