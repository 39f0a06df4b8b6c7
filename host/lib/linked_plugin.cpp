/*
 * Fills the same function table from symbols linked into the program, so no lookup can fail at run
 * time, no slot depends on a module handle, and a missing export stops the link instead.
 */
#include "linked_plugin.h"

namespace refhost {

LinkedPlugin::LinkedPlugin() {
    GetVersion = KX_PluginGetVersion;
    Initialise = KX_PluginInitialise;
    Load = KX_PluginLoad;
    Unload = KX_PluginUnload;
    GetAboutInfo = KX_PluginGetAboutInfo;
    GetHelpInfo = KX_PluginGetHelpInfo;
    GetDWORDProperty = KX_PluginGetDWORDProperty;
    GetFloatProperty = KX_PluginGetFloatProperty;
    CodecSupportsFormat = KX_PluginCodecSupportsFormat;
    CodecDecompressTexture = KX_PluginCodecDecompressTexture;
    CodecCompressTexture = KX_PluginCodecCompressTexture;
    CodecGetCompressParametersDialog = KX_PluginCodecGetCompressParametersDialog;
    DialogProc = ParametersDialogProc;
}

} // namespace refhost
