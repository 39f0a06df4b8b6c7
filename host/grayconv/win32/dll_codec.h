// The Codec on the real Grayscale.dll, driven through the reference host:
// initialise with the host's services, load, convert, unload at the end.
// Encode and Decode may run on several threads at once (the plug-in keeps no
// mutable state across a conversion); each thread's conversion keeps its own
// memory count and progress.
#pragma once

#include "services/codec.h"

#include <reference_host.h>

namespace grayconv {

class DllCodec final : public Codec {
public:
    // Loads Grayscale.dll from the folder of the executable; throws
    // std::runtime_error when it cannot be loaded or refuses to register.
    DllCodec();
    ~DllCodec() override; // KX_PluginUnload: the plug-in saves its settings

    const std::vector<uint32_t> &Formats() const override { return formats_; }
    std::optional<float> BitsPerPixel(uint32_t fourCC) override;
    bool CanEncodeFrom(const Image &source) override;
    CompressParams *CurrentParams() override { return current_; }
    Converted Encode(Image source, CompressParams *params, const std::string &optionText,
                     const ProgressFn &progress) override;
    Converted EncodeDithered(Image source, CompressParams *params, const std::string &optionText, DitherMethod method,
                             bool alpha, const ProgressFn &progress) override;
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

    refhost::Plugin plugin_;
    refhost::ReferenceHost host_;
    uint32_t codec_ = 0;
    std::vector<uint32_t> formats_;
    CompressParams *current_ = nullptr;
};

} // namespace grayconv
