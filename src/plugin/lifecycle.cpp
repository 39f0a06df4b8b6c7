/*
 * Carries the plug-in from the host's query for its identity through to its removal. Initialise
 * puts the host's services into the context, and Load and Unload reach the host through them, so
 * it has to run first. Load fills the context's texts, codec handle and settings, and Unload uses
 * that handle and those settings again.
 */
#include "plugin/lifecycle.h"

#include "codec/codec.h"
#include "resources/resource_ids.h"

#include <cstdio>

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

int32_t Initialise(PluginContext &context, const HostServices *services, uint32_t app) {
    // A nonzero application handle marks the context as initialised. It is tested before the
    // services, so a repeated call gets ResultAlreadyInitialised even with null services.
    if (context.host.App() != 0) return ResultAlreadyInitialised;
    if (!services) return ResultFailed; // nothing to copy: the host gets no partial state
    context.host = HostCalls(*services, app);
    return ResultOk;
}

int32_t Load(PluginContext &context, const Platform &platform) {
    CFileVersionInfo version(platform.version);
    version.ReadFromModule(platform.module);
    const FixedFileInfo &fixed = version.GetFixedInfo();
    char about[sizeof kAboutFormat + 3 * 8];
    // Each version part is 16 bits, at most five digits in place of a two-character %i, so the
    // buffer's 24 spare bytes are enough. MS 0x00010032 with LS 0x00070000 prints as 1.50.7; the
    // low half of LS is not shown.
    std::snprintf(about, sizeof about, kAboutFormat, int(fixed.dwFileVersionMS >> 16),
                  int(fixed.dwFileVersionMS & 0xFFFFu), int(fixed.dwFileVersionLS >> 16));
    context.aboutText = about;
    context.aboutText += version.GetLegalCopyright();
    context.helpText = kHelp;

    context.codecHandle = context.host.RegisterCodec(kCodecDescription, codec::RegistrationList());
    if (context.codecHandle == 0) {
        ReportPluginError(context.host, platform.strings, kPluginTitle, 0, IDS_REGISTER_FAILED,
                          kCodecName);
        // Both texts stay set after a refusal, but the handle is 0 and the settings have not been
        // loaded.
        return ResultFailed;
    }
    context.settings.Load(platform.store);
    return ResultOk;
}

int32_t Unload(PluginContext &context, const Platform &platform) {
    context.host.UnregisterCodec(context.codecHandle);
    // Cleared only after the host was given the old value.
    context.codecHandle = 0;
    context.settings.Save(platform.store);
    return ResultOk;
}

} // namespace lifecycle
} // namespace grayscale
