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
// and answers true; otherwise the record is untouched and the answer is false
// (also when the plug-in hands out no page for this codec handle).
bool RunSettingsWindow(Plugin &plugin, uint32_t codecHandle);

} // namespace refhost
