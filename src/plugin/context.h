// Everything the plug-in keeps between calls from its host. The DLL owns one,
// beside its exports; tests build their own.
#pragma once

#include "base/host_calls.h"
#include "settings/persisted_settings.h"
#include "ui/live_pages.h"

#include <grayscale/plugin_api.h>

#include <cstdint>
#include <string>

namespace grayscale {

struct PluginContext {
    PluginContext() = default;
    PluginContext(const PluginContext &) = delete;
    PluginContext &operator=(const PluginContext &) = delete;

    // True for the handle RegisterCodec gave this run. 0 means refused, so it
    // never counts as registered, not even before the first load.
    bool IsRegisteredCodec(uint32_t codec) const { return codec != 0 && codec == codecHandle; }

    HostCalls host;           // application handle (0: not initialised) and services copy
    uint32_t codecHandle = 0; // from RegisterCodec; 0 means not registered
    // All zero until a load fills it, so every consumer refuses it; the host
    // edits it in place through the address that the dialog export hands out.
    CompressParams current{};
    PersistedSettings settings{current}; // knows whether current was ever loaded
    ui::LivePages pages;
    // Empty until the first load; built after everything above, destroyed before it.
    std::string aboutText;
    std::string helpText;
};

} // namespace grayscale
