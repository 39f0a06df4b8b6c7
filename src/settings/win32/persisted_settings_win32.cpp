// The plug-in's current record, persisted in the registry.
#include "settings/compress_params.h"
#include "settings/persisted_settings.h"
#include "settings/win32/registry_store.h"

namespace grayscale {
namespace {
PersistedSettings &CurrentSettings() {
    static PersistedSettings settings(CurrentParams());
    return settings;
}
} // namespace

void LoadSettings() { CurrentSettings().Load(RegistrySettingsStore()); }
void SaveSettings() { CurrentSettings().Save(RegistrySettingsStore()); }

} // namespace grayscale
