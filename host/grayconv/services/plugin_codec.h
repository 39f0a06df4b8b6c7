// The Codec on the plug-in's exports, driven through the reference host as a
// host application drives Grayscale.dll: initialise with the host's services,
// load, convert, unload at the end. Where the export table comes from (the DLL
// on Win32, the linked plug-in natively) and how the parameters page is shown
// are the platform's (win32/, posix/).
// Encode and Decode may run on several threads at once (the plug-in keeps no
// mutable state across a conversion); each thread's conversion keeps its own
// memory count and progress.
#pragma once

#include "services/codec.h"

#include <plugin_exports.h>
#include <reference_host.h>

#include <functional>
#include <memory>

namespace grayconv {

class PluginCodec final : public Codec {
public:
    // Shows the plug-in's page for the registered codec, once the plug-in has offered one.
    using SettingsWindow = std::function<WindowResult(uint32_t codec, std::string &why)>;

    // Initialises and loads the plug-in; throws std::runtime_error when it
    // refuses to load or to register its codec.
    PluginCodec(std::unique_ptr<refhost::PluginExports> plugin, SettingsWindow settingsWindow);
    ~PluginCodec() override; // KX_PluginUnload: the plug-in saves its settings

    const std::vector<uint32_t> &Formats() const override { return formats_; }
    std::optional<float> BitsPerPixel(uint32_t fourCC) override;
    bool CanEncodeFrom(const Image &source) override;
    CompressParams *CurrentParams() override { return current_; }
    Converted Encode(Image source, CompressParams *params, const std::string &optionText,
                     const ProgressFn &progress) override;
    Converted Decode(const Image &packed) override;
    std::string VersionText() override;
    std::string AboutText() override;
    std::string HelpText() override;
    WindowResult RunSettingsWindow(std::string &why) override;

private:
    class Conversion;
    // The image as a new source texture of the host; with `consumed` (the
    // image's own levels), each surface is freed once copied.
    refhost::Texture &ToHost(const Image &image, std::vector<std::vector<Surface>> *consumed = nullptr);
    Image FromHost(refhost::Texture &texture);

    std::unique_ptr<refhost::PluginExports> plugin_; // outlives the host: the host's last calls are the plug-in's
    refhost::ReferenceHost host_;
    SettingsWindow settingsWindow_;
    uint32_t codec_ = 0;
    std::vector<uint32_t> formats_;
    CompressParams *current_ = nullptr;
};

} // namespace grayconv
