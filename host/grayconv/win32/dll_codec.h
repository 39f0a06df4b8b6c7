// The Codec on the real Grayscale.dll, driven through the reference host:
// initialise with the host's services, load, convert, unload at the end.
#pragma once

#include "codec.h"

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
    Converted Encode(const Image &source, CompressParams *params, const std::string &optionText,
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
    refhost::Texture &ToHost(const Image &image);
    Image FromHost(refhost::Texture &texture);
    void Progress(float percent, int32_t level);

    refhost::Plugin plugin_;
    refhost::ReferenceHost host_;
    uint32_t codec_ = 0;
    std::vector<uint32_t> formats_;
    CompressParams *current_ = nullptr;

    // The conversion under way: memory handed out, and progress bookkeeping.
    uint64_t allocated_ = 0;
    bool overLimit_ = false;
    const ProgressFn *progress_ = nullptr;
    std::vector<double> levelWeights_; // rows of all faces of each level, as a share of the whole
    std::vector<int32_t> levelFaces_;
    int32_t progressLevel_ = -1, progressFace_ = 0;
    float lastPercent_ = 0;
};

} // namespace grayconv
