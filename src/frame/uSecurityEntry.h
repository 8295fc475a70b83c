// Module start-up and shut-down.
#pragma once

namespace ruririvuda {

// Runs the start-up steps once, in order: singleton registry, Base64 decoder tables, CRC-32 table,
// Base64 encoder table and token key, COM, companion library. Further calls do nothing. The module
// runs it when it is loaded; the tool and the tests, which link the core, call it themselves.
void StartModule();

// Undoes the last two start-up steps in reverse order, wipes the settings and the key state of every
// live Blowfish component, and frees a singleton registry that was not cleared. Further calls do
// nothing.
void StopModule();

} // namespace ruririvuda
