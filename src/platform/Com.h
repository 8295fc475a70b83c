// COM initialisation of the loading thread. Nothing to do where there is no COM.
#pragma once

namespace ruririvuda {

// Answers whether initialisation succeeded (and so must be undone).
bool ComInitialize();
void ComUninitialize();

} // namespace ruririvuda
