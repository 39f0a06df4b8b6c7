// The one way the plug-in calls its host: a copy of the host's service table
// and the application handle it was given with it.
#pragma once

#include "base/fp_environment.h"

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale {

// Each call tests its slot first and passes the application handle; a missing
// service behaves as a failed call (false, null, 0). Yes-or-no results are
// judged by their low 8 bits. What a service leaves in MXCSR is undone after
// it. Tests build one over their own service functions.
class HostCalls {
public:
    HostCalls() = default;
    // Copies the table; the host's two words are not ours to keep and stay zero.
    HostCalls(const HostServices &services, uint32_t app);

    uint32_t App() const { return app_; }
    const HostServices &Services() const { return services_; }

    void ReportError(int32_t code, const char *title, const char *message) const;
    uint32_t RegisterCodec(const char *description, const uint32_t *fourCCs) const;
    void UnregisterCodec(uint32_t codec) const;
    // The codec's services, inline: a conversion calls them for every face,
    // and progress after every row.
    TextureLevel *GetLevel(TextureSet *set, int32_t level, int32_t face) const {
        return services_.GetLevel ? FromCodec(services_.GetLevel, app_, set, level, face)
                                  : nullptr;
    }
    bool AllocateTextureSet(TextureSet *set, ChannelFormat channelFormat, DataType dataType,
                            int32_t textureType, uint32_t width, uint32_t height,
                            int32_t depth) const {
        return services_.AllocateTextureSet &&
               Yes(FromCodec(services_.AllocateTextureSet, app_, set, channelFormat, dataType,
                             textureType, width, height, depth));
    }
    bool AllocateLevel(TextureLevel *level, uint32_t width, uint32_t height,
                       ChannelFormat channelFormat, DataType dataType) const {
        return services_.AllocateLevel && Yes(FromCodec(services_.AllocateLevel, app_, level, width,
                                                        height, channelFormat, dataType));
    }
    bool AllocatePackedLevel(TextureLevel *level, int32_t width, int32_t height,
                             int32_t byteSize) const {
        return services_.AllocatePackedLevel &&
               Yes(FromCodec(services_.AllocatePackedLevel, app_, level, width, height, byteSize));
    }
    bool HasReportProgress() const { return services_.ReportProgress != nullptr; }
    void ReportProgress(float percent, int32_t level, int32_t levelCount) const {
        if (services_.ReportProgress)
            FromCodec(services_.ReportProgress, app_, percent, level, levelCount);
    }

private:
    static bool Yes(uint32_t result) { return (result & 0xFFu) != 0; }
    // The codec's services are called only inside an entry point, under the
    // plug-in's own MXCSR: setting that value again costs a fraction of
    // reading MXCSR first (paid after every row of an encode).
    template <typename Service, typename... Args>
    static auto FromCodec(Service service, Args... args) -> decltype(service(args...)) {
        struct PluginMxcsrAfter {
            ~PluginMxcsrAfter() { _mm_setcsr(PluginMxcsrScope::kPluginMxcsr); }
        } after;
        return service(args...);
    }

    HostServices services_{};
    uint32_t app_ = 0;
};

} // namespace grayscale
