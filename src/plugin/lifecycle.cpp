#include "plugin/lifecycle.h"

#include "codec/codec.h"
#include "plugin/error_report.h"
#include "plugin/plugin_state.h"
#include "plugin/win32/app.h"
#include "resources/resource_ids.h"
#include "settings/persisted_settings.h"
#include "version/win32/version_api_win32.h"

#include <cstdio>
#include <string>

namespace grayscale {
namespace {

// {5C3A9E41-7B2D-4F86-A1E9-3D6B08C4F27A}: this plug-in's identity towards hosts.
constexpr uint8_t kPluginId[16] = {0x41, 0x9E, 0x3A, 0x5C, 0x2D, 0x7B, 0x86, 0x4F,
                                   0xA1, 0xE9, 0x3D, 0x6B, 0x08, 0xC4, 0xF2, 0x7A};

constexpr const char kCodecDescription[] = "Grayscale Texture Compression";
constexpr const char kPluginTitle[] = "Grayscale Plugin";
constexpr const char kCodecName[] = "Grayscale";
constexpr const char kAboutFormat[] =
    "Grayscale texture compression plugin.\r\n"
    "Compresses textures to a 1, 2, 4 or 8 bit grayscale.\r\n"
    "Version %i.%i.%i.\r\n";
constexpr const char kHelp[] = "+FourCC <fourCC>\r\n"
                               "+red,+green,+blue <0.0-1.0> sets relative weighting";

} // namespace

// Built at library start-up in this order, destroyed in reverse.
CGrayscaleApp theApp;
static std::string g_aboutText;
static std::string g_helpText;

CGrayscaleApp &TheApp() { return theApp; }

namespace lifecycle {

int32_t GetVersion(PluginVersionInfo *info) {
    if (!info) return ResultFailed;
    for (int i = 0; i < 16; ++i) info->pluginId[i] = kPluginId[i];
    info->firstMajor = GS_FIRST_VERSION_MAJOR;
    info->firstMinor = GS_FIRST_VERSION_MINOR;
    info->pluginMajor = GS_VERSION_MAJOR;
    info->pluginMinor = GS_VERSION_MINOR;
    return ResultOk;
}

int32_t Initialise(const HostServices *services, uint32_t app) {
    PluginState &state = State();
    if (state.appHandle != 0) return ResultAlreadyInitialised;
    if (!services) return ResultFailed; // nothing to copy: the host gets no partial state
    state.appHandle = app;
    HostServices copy = *services;
    copy.hostWord0 = copy.hostWord1 = 0; // the host's words are not ours to keep
    state.services = copy;
    return ResultOk;
}

int32_t Load() {
    CFileVersionInfo version(SystemVersionApi());
    version.ReadFromModule(TheApp().ModuleHandle());
    const FixedFileInfo &fixed = version.GetFixedInfo();
    char about[sizeof kAboutFormat + 3 * 8];
    std::snprintf(about, sizeof about, kAboutFormat, int(fixed.dwFileVersionMS >> 16),
                  int(fixed.dwFileVersionMS & 0xFFFFu), int(fixed.dwFileVersionLS >> 16));
    g_aboutText = about;
    g_aboutText += version.GetLegalCopyright();
    g_helpText = kHelp;

    PluginState &state = State();
    state.codecHandle = host::RegisterCodec(kCodecDescription, codec::RegistrationList());
    if (state.codecHandle == 0) {
        ReportPluginError(kPluginTitle, 0, IDS_REGISTER_FAILED, kCodecName);
        return ResultFailed;
    }
    LoadSettings();
    return ResultOk;
}

int32_t Unload() {
    PluginState &state = State();
    host::UnregisterCodec(state.codecHandle);
    state.codecHandle = 0;
    SaveSettings();
    return ResultOk;
}

const char *AboutText() { return g_aboutText.c_str(); }
const char *HelpText() { return g_helpText.c_str(); }

} // namespace lifecycle
} // namespace grayscale
