# Cross-building for 32-bit Windows with Debian's mingw-w64 compilers. The -posix thread model, so that
# std::thread, std::mutex and std::call_once work (the win32 model has none of them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RURIRIVUDA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RURIRIVUDA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RURIRIVUDA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RURIRIVUDA_MINGW_TRIPLET}-windres)
# Headers, libraries and packages only from the mingw tree and the prefixes scripts/build-win32 fills
# (RURIRIVUDA_WIN32_DEPS); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RURIRIVUDA_MINGW_TRIPLET} ${RURIRIVUDA_WIN32_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RURIRIVUDA_WIN32_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
