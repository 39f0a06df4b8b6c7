// Placeholder until the registry-backed settings land.
#include "settings/persisted_settings.h"

namespace grayscale {
void LoadSettings() {}
void SaveSettings() {}
} // namespace grayscale
