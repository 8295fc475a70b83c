// Everything a host needs: #include <RURirivuda/RURirivuda.h>.
//
// The module speaks a C++ ABI: build the host with a C++ runtime compatible with the module's (on Linux,
// the same libstdc++ generation and the default std::string ABI).
#pragma once

#include "Exceptions.h"
#include "Factories.h"
#include "InterfacePtr.h"
#include "Interfaces.h"
#include "Streams.h"
#include "Types.h"
#include "Version.h"
