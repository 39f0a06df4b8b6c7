#include "win32/dll_codec.h"

#include "services/plugin_codec.h"

#include <dll_plugin.h>
#include <settings_window.h>

namespace grayconv {

std::unique_ptr<Codec> OpenDllCodec() {
    auto dll = std::make_unique<refhost::Plugin>();
    refhost::Plugin &plugin = *dll; // lives as long as the codec that owns it
    return std::make_unique<PluginCodec>(std::move(dll), [&plugin](uint32_t codec, std::string &why) {
        // Without a display no window can open, and the page would read as cancelled.
        if (HWND probe = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
            DestroyWindow(probe);
        } else {
            why = "no display to show it on (Windows cannot open a window here; under Wine, DISPLAY must name a running "
                  "X server)";
            return Codec::WindowResult::Unavailable;
        }
        return refhost::RunSettingsWindow(plugin, codec) ? Codec::WindowResult::Stored : Codec::WindowResult::Cancelled;
    });
}

} // namespace grayconv
