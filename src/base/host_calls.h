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
    TextureLevel *GetLevel(TextureSet *set, int32_t level, int32_t face) const;
    bool AllocateTextureSet(TextureSet *set, ChannelFormat channelFormat, DataType dataType,
                            int32_t textureType, uint32_t width, uint32_t height,
                            int32_t depth) const;
    bool AllocateLevel(TextureLevel *level, uint32_t width, uint32_t height,
                       ChannelFormat channelFormat, DataType dataType) const;
    bool AllocatePackedLevel(TextureLevel *level, int32_t width, int32_t height,
                             int32_t byteSize) const;
    bool HasReportProgress() const { return services_.ReportProgress != nullptr; }
    // Inline: an encode calls it after every row. Like the other codec
    // services, it is called only inside an entry point (see host_calls.cpp).
    void ReportProgress(float percent, int32_t level, int32_t levelCount) const {
        if (!services_.ReportProgress) return;
        services_.ReportProgress(app_, percent, level, levelCount);
        _mm_setcsr(PluginMxcsrScope::kPluginMxcsr);
    }

private:
    HostServices services_{};
    uint32_t app_ = 0;
};

} // namespace grayscale
