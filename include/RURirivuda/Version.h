// The version of this header and of the module built with it. The build checks that these numbers
// agree with the project's version, so a host can compare them with what the tool's --version prints.
#pragma once

#define RURIRIVUDA_VERSION_MAJOR 0
#define RURIRIVUDA_VERSION_MINOR 1
#define RURIRIVUDA_VERSION_PATCH 0
#define RURIRIVUDA_VERSION_STRING "0.1.0"
