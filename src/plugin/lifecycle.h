// The plug-in's lifecycle: version record, initialisation, load and unload.
// Portable: the platform's services come in as interfaces.
#pragma once

#include "plugin/context.h"
#include "plugin/error_report.h"
#include "settings/settings_store.h"
#include "version/file_version_info.h"

#include <grayscale/plugin_api.h>

namespace grayscale::lifecycle {

// What load and unload use of the platform; the DLL passes the real ones.
struct Platform {
    VersionApi &version;
    void *module; // whose version block the about text shows
    SettingsStore &store;
    StringTable &strings;
};

int32_t GetVersion(PluginVersionInfo *info);
int32_t Initialise(PluginContext &context, const HostServices *services, uint32_t app);
// Composes the two texts, registers the codec (reporting a refusal), and only
// after a registration loads the current record from the store.
int32_t Load(PluginContext &context, const Platform &platform);
// Unregisters (also handle 0), clears the handle, then saves the record.
int32_t Unload(PluginContext &context, const Platform &platform);

} // namespace grayscale::lifecycle
