// The plug-in's export table: what a host calls, wherever the addresses come
// from (GetProcAddress on Grayscale.dll, dll_plugin.h; the linked plug-in
// natively, linked_plugin.h). The reference host drives any of them alike.
#pragma once

#include <grayscale/plugin_api.h>

namespace refhost {

struct PluginExports {
    PluginExports() = default;
    PluginExports(const PluginExports &) = delete;
    PluginExports &operator=(const PluginExports &) = delete;
    virtual ~PluginExports() = default;

    decltype(&KX_PluginGetVersion) GetVersion = nullptr;
    decltype(&KX_PluginInitialise) Initialise = nullptr;
    decltype(&KX_PluginLoad) Load = nullptr;
    decltype(&KX_PluginUnload) Unload = nullptr;
    decltype(&KX_PluginGetAboutInfo) GetAboutInfo = nullptr;
    decltype(&KX_PluginGetHelpInfo) GetHelpInfo = nullptr;
    decltype(&KX_PluginGetDWORDProperty) GetDWORDProperty = nullptr;
    // The codec and dialog exports may be missing: a host can still drive the lifecycle.
    decltype(&KX_PluginGetFloatProperty) GetFloatProperty = nullptr;
    decltype(&KX_PluginCodecSupportsFormat) CodecSupportsFormat = nullptr;
    decltype(&KX_PluginCodecDecompressTexture) CodecDecompressTexture = nullptr;
    decltype(&KX_PluginCodecCompressTexture) CodecCompressTexture = nullptr;
    decltype(&KX_PluginCodecGetCompressParametersDialog) CodecGetCompressParametersDialog = nullptr;
    KX_ParametersDialogProcFn DialogProc = nullptr; // the export ParametersDialogProc
};

} // namespace refhost
