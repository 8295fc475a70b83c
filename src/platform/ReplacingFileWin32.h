// What only the Windows replacing file has: a seam for the tests of its commit.
#pragma once

#include <windows.h>

namespace ruririvuda {

// For tests only: Commit flushes the new file with this function instead of FlushFileBuffers (nullptr
// puts the system's back), so a failing flush can be made on any disk.
using TCommitFlush = BOOL(WINAPI*)(HANDLE);
void SetCommitFlushForTests(TCommitFlush flush) noexcept;

} // namespace ruririvuda
