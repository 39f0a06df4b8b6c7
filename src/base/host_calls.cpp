#include "base/host_calls.h"

#include "base/fp_environment.h"

namespace grayscale {
namespace {
bool Yes(uint32_t result) { return (result & 0xFFu) != 0; }

// A service may change MXCSR (a progress bar's window code, say); the
// plug-in's own value comes back after it.
template <typename Service, typename... Args>
auto CallHost(Service service, Args... args) {
    KeepMxcsrScope pluginEnvironment;
    return service(args...);
}
// The codec's services (levels, progress) are called only inside an entry
// point, under the plug-in's own MXCSR: setting that value again costs a
// fraction of reading MXCSR first (paid after every row of an encode).
template <typename Service, typename... Args>
auto CallHostFromCodec(Service service, Args... args) {
    struct PluginMxcsrAfter {
        ~PluginMxcsrAfter() { _mm_setcsr(PluginMxcsrScope::kPluginMxcsr); }
    } after;
    return service(args...);
}
} // namespace

HostCalls::HostCalls(const HostServices &services, uint32_t app) : services_(services), app_(app) {
    services_.hostWord0 = services_.hostWord1 = 0;
}

void HostCalls::ReportError(int32_t code, const char *title, const char *message) const {
    if (services_.ReportError) CallHost(services_.ReportError, app_, code, title, message);
}

uint32_t HostCalls::RegisterCodec(const char *description, const uint32_t *fourCCs) const {
    return services_.RegisterCodec
               ? CallHost(services_.RegisterCodec, app_, description, fourCCs, uint32_t(0))
               : 0;
}

void HostCalls::UnregisterCodec(uint32_t codec) const {
    if (services_.UnregisterCodec) CallHost(services_.UnregisterCodec, app_, codec);
}

TextureLevel *HostCalls::GetLevel(TextureSet *set, int32_t level, int32_t face) const {
    return services_.GetLevel ? CallHostFromCodec(services_.GetLevel, app_, set, level, face)
                              : nullptr;
}

bool HostCalls::AllocateTextureSet(TextureSet *set, ChannelFormat channelFormat,
                                   DataType dataType, int32_t textureType, uint32_t width,
                                   uint32_t height, int32_t depth) const {
    return services_.AllocateTextureSet &&
           Yes(CallHostFromCodec(services_.AllocateTextureSet, app_, set, channelFormat,
                                 dataType, textureType, width, height, depth));
}

bool HostCalls::AllocateLevel(TextureLevel *level, uint32_t width, uint32_t height,
                              ChannelFormat channelFormat, DataType dataType) const {
    return services_.AllocateLevel &&
           Yes(CallHostFromCodec(services_.AllocateLevel, app_, level, width, height,
                                 channelFormat, dataType));
}

bool HostCalls::AllocatePackedLevel(TextureLevel *level, int32_t width, int32_t height,
                                    int32_t byteSize) const {
    return services_.AllocatePackedLevel &&
           Yes(CallHostFromCodec(services_.AllocatePackedLevel, app_, level, width, height,
                                 byteSize));
}

} // namespace grayscale
