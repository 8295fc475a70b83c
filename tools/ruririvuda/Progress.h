// The progress line on a terminal, and the messages that clear it first.
#pragma once

namespace ruririvuda::tool {

// Clears the progress line now on the terminal, if any.
void ClearProgressLine();

} // namespace ruririvuda::tool
