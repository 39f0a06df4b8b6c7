// The plug-in's lifecycle: version record, initialisation, load and unload,
// and the about and help texts.
#pragma once

#include <grayscale/plugin_api.h>

namespace grayscale::lifecycle {

int32_t GetVersion(PluginVersionInfo *info);
int32_t Initialise(const HostServices *services, uint32_t app);
int32_t Load();
int32_t Unload();
const char *AboutText();
const char *HelpText();

} // namespace grayscale::lifecycle
