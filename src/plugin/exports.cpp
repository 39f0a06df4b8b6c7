// The exported C surface of Grayscale.dll (natively, of the static library that
// the native grayconv links): the only place that knows the export names. Each export is a thin barrier: no C++ exception ever reaches the host,
// and the body runs in the plug-in's own floating-point environment.
#include <grayscale/plugin_api.h>

#include "base/fp_environment.h"
#include "codec/codec.h"
#include "plugin/context.h"
#include "plugin/front_end.h"
#include "plugin/lifecycle.h"
#include "plugin/app.h"
#include "plugin/string_table.h"
#include "settings/user_store.h"
#include "ui/parameters_page.h"
#include "version/system_version_api.h"

using namespace grayscale;

// Built at library start-up in this order (the context's texts last), destroyed in reverse.
static CGrayscaleApp theApp;
static PluginContext g_context;

namespace {

lifecycle::Platform SystemPlatform() {
    return {SystemVersionApi(), theApp.ModuleHandle(), UserSettingsStore(), ResourceStringTable()};
}

// Scope is FloatingPointScope, or PluginMxcsrScope for the codec's entry
// points, which a host may call thousands of times a second on small textures.
template <typename R, typename Scope = FloatingPointScope, typename F>
R Barrier(R onException, F &&body) noexcept {
    Scope fp;
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

} // namespace

extern "C" {

int32_t KX_CDECL KX_PluginGetVersion(PluginVersionInfo *info) {
    return Barrier<int32_t>(ResultFailed, [&] { return lifecycle::GetVersion(info); });
}

int32_t KX_CDECL KX_PluginInitialise(const HostServices *services, uint32_t app) {
    return Barrier<int32_t>(ResultFailed,
                            [&] { return lifecycle::Initialise(g_context, services, app); });
}

int32_t KX_CDECL KX_PluginLoad(void) {
    return Barrier<int32_t>(ResultFailed,
                            [] { return lifecycle::Load(g_context, SystemPlatform()); });
}

int32_t KX_CDECL KX_PluginUnload(void) {
    return Barrier<int32_t>(ResultFailed,
                            [] { return lifecycle::Unload(g_context, SystemPlatform()); });
}

const char *KX_CDECL KX_PluginGetAboutInfo(void) {
    return Barrier<const char *>("", [] { return g_context.aboutText.c_str(); });
}

const char *KX_CDECL KX_PluginGetHelpInfo(void) {
    return Barrier<const char *>("", [] { return g_context.helpText.c_str(); });
}

// Answers no DWORD property; it reads none of its arguments.
int32_t KX_CDECL KX_PluginGetDWORDProperty(const char *, const TextureSet *, uint32_t *) {
    return ResultFailed;
}

int32_t KX_CDECL KX_PluginGetFloatProperty(const char *name, const TextureSet *texture,
                                           float *value) {
    return Barrier<int32_t, PluginMxcsrScope>(
        ResultFailed, [&] { return codec::GetFloatProperty(name, texture, value); });
}

int32_t KX_CDECL KX_PluginCodecSupportsFormat(uint32_t, const TextureSet *texture) {
    return Barrier<int32_t, PluginMxcsrScope>(0, [&] { return codec::SupportsFormat(texture); });
}

// Any codec handle decodes alike.
int32_t KX_CDECL KX_PluginCodecDecompressTexture(uint32_t, const TextureSet *source,
                                                 TextureSet *destination) {
    return Barrier<int32_t, PluginMxcsrScope>(ResultFailed, [&] {
        return front_end::DecompressTexture(g_context, source, destination);
    });
}

int32_t KX_CDECL KX_PluginCodecCompressTexture(uint32_t codec, const TextureSet *source,
                                               TextureSet *destination,
                                               const CompressOptions *options) {
    return Barrier<int32_t, PluginMxcsrScope>(ResultFailed, [&] {
        return front_end::CompressTexture(g_context, codec, source, destination, options);
    });
}

uint8_t KX_CDECL KX_PluginCodecGetCompressParametersDialog(uint32_t codec, int32_t *templateId,
                                                          KX_ParametersDialogProcFn *dialogProc,
                                                          CompressParams **currentParams) {
    return Barrier<uint8_t>(0, [&] {
        return front_end::GetCompressParametersDialog(g_context, codec, &ParametersDialogProc,
                                                      templateId, dialogProc, currentParams);
    });
}

intptr_t KX_CALLBACK ParametersDialogProc(void *window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    return Barrier<intptr_t>(0, [&] {
        return ui::HandleParametersDialogMessage(g_context.pages, window, message, wParam,
                                                 lParam);
    });
}

} // extern "C"
