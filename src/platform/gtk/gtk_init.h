#pragma once
// Shared by the GTK backend's files: GTK is initialised once per process, on the UI thread, under
// the program's own name.

namespace zerin::platform {

// Names the program after its file (so its windows' class matches its desktop entry) and
// initialises GTK on the default display. False when no display can be opened; the answer of the
// first call holds for the life of the process. Call on the UI thread.
bool ensureGtk();

}  // namespace zerin::platform
