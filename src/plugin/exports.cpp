// The exported C surface of Grayscale.dll: the only place that knows the export
// names. Each export is a thin barrier: no C++ exception ever reaches the host,
// and the body runs in the plug-in's own floating-point environment.
#include <grayscale/plugin_api.h>

#include "codec/codec.h"
#include "plugin/fp_environment.h"
#include "plugin/lifecycle.h"
#include "ui/dialog_export.h"
#include "ui/win32/parameters_page.h"

namespace {

template <typename R, typename F> R Barrier(R onException, F &&body) noexcept {
    grayscale::FloatingPointScope fp;
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

} // namespace

using namespace grayscale;

extern "C" {

int32_t KX_CDECL KX_PluginGetVersion(PluginVersionInfo *info) {
    return Barrier<int32_t>(ResultFailed, [&] { return lifecycle::GetVersion(info); });
}

int32_t KX_CDECL KX_PluginInitialise(const HostServices *services, uint32_t app) {
    return Barrier<int32_t>(ResultFailed, [&] { return lifecycle::Initialise(services, app); });
}

int32_t KX_CDECL KX_PluginLoad(void) {
    return Barrier<int32_t>(ResultFailed, [] { return lifecycle::Load(); });
}

int32_t KX_CDECL KX_PluginUnload(void) {
    return Barrier<int32_t>(ResultFailed, [] { return lifecycle::Unload(); });
}

const char *KX_CDECL KX_PluginGetAboutInfo(void) {
    return Barrier<const char *>("", [] { return lifecycle::AboutText(); });
}

const char *KX_CDECL KX_PluginGetHelpInfo(void) {
    return Barrier<const char *>("", [] { return lifecycle::HelpText(); });
}

// Answers no DWORD property; it reads none of its arguments.
int32_t KX_CDECL KX_PluginGetDWORDProperty(const char *, const TextureSet *, uint32_t *) {
    return ResultFailed;
}

int32_t KX_CDECL KX_PluginGetFloatProperty(const char *name, const TextureSet *texture,
                                           float *value) {
    return Barrier<int32_t>(ResultFailed, [&] { return codec::GetFloatProperty(name, texture, value); });
}

int32_t KX_CDECL KX_PluginCodecSupportsFormat(uint32_t, const TextureSet *texture) {
    return Barrier<int32_t>(0, [&] { return codec::SupportsFormat(texture); });
}

// Any codec handle decodes alike.
int32_t KX_CDECL KX_PluginCodecDecompressTexture(uint32_t, const TextureSet *source,
                                                 TextureSet *destination) {
    return Barrier<int32_t>(ResultFailed,
                            [&] { return codec::DecompressTexture(source, destination); });
}

int32_t KX_CDECL KX_PluginCodecCompressTexture(uint32_t codec, const TextureSet *source,
                                               TextureSet *destination,
                                               const CompressOptions *options) {
    return Barrier<int32_t>(ResultFailed, [&] {
        return codec::CompressTexture(codec, source, destination, options);
    });
}

uint8_t KX_CDECL KX_PluginCodecGetCompressParametersDialog(uint32_t codec, int32_t *templateId,
                                                          KX_ParametersDialogProcFn *dialogProc,
                                                          CompressParams **currentParams) {
    return Barrier<uint8_t>(0, [&] {
        return uint8_t(ui::GetCompressParametersDialog(codec, &ParametersDialogProc, templateId,
                                                       dialogProc, currentParams));
    });
}

intptr_t KX_CALLBACK ParametersDialogProc(void *window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    return Barrier<intptr_t>(0, [&] {
        return ui::HandleParametersDialogMessage(window, message, wParam, lParam);
    });
}

} // extern "C"
