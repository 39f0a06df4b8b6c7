// The reference host's settings window: a top-level window holding the
// plug-in's parameters page, with OK and Cancel below it (the page brings
// its own Defaults button).
#pragma once

#include "dll_plugin.h"

#include <cstdint>

namespace refhost {

// The window class of the settings window, for tests and scripts that look for it.
inline constexpr char kSettingsWindowClass[] = "GrayscaleSettingsWindow";

// Shows the page filled from the plug-in's current parameter record and runs
// until OK, Cancel or closing the window. OK stores the page into that record
// and answers true. Cancel or closing, also while the page warns about a
// weight after OK, leaves the record as the window found it and answers false
// (as does a codec handle for which the plug-in hands out no page).
bool RunSettingsWindow(Plugin &plugin, uint32_t codecHandle);

} // namespace refhost
