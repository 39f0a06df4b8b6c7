// The settings store of the current user: the registry on Win32, a file under
// the XDG config folder natively, with the same keys, values and defaults.
#pragma once

#include "settings/settings_store.h"

namespace grayscale {

// Win32: keys under HKEY_CURRENT_USER, opened with full access; values as REG_DWORD.
SettingsStore &UserSettingsStore();

} // namespace grayscale
