// The settings store on the current user's registry hive.
#pragma once

#include "settings/settings_store.h"

namespace grayscale {

// Keys under HKEY_CURRENT_USER, opened with full access; values as REG_DWORD.
SettingsStore &RegistrySettingsStore();

} // namespace grayscale
