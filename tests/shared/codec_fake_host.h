// A small host for native tests and fuzz targets: hands its static service
// functions to a plug-in context of its own, owns textures with guard bytes
// around every buffer, logs every call the codec makes, and fails on request.
#pragma once

#include "plugin/context.h"
#include "plugin/front_end.h"
#include "../../host/lib/host_texture.h"

#include <grayscale/plugin_api.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace codec_test {

// The host's texture: the same one the reference host owns.
using FakeTexture = refhost::Texture;

struct Progress {
    float percent;
    int32_t level, levelCount;
};

class FakeHost {
public:
    static constexpr uint32_t kApp = 0xA11CE;
    static constexpr uint32_t kCodec = 0xC0DEC;

    FakeHost() {
        Current() = this;
        context_.codecHandle = kCodec;
        HostServices &s = services_;
        s.GetLevel = &GetLevelFn;
        s.AllocateTextureSet = &AllocateTextureSetFn;
        s.AllocateLevel = &AllocateLevelFn;
        s.AllocatePackedLevel = &AllocatePackedLevelFn;
        s.ReportProgress = &ReportProgressFn;
    }
    ~FakeHost() { Current() = nullptr; }
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    // The slots the context copies at its next use.
    HostServices &Services() { return services_; }
    // The context the plug-in's entry points run in, with the current slots.
    grayscale::PluginContext &Context() {
        context_.host = grayscale::HostCalls(services_, kApp);
        return context_;
    }
    int32_t Decompress(const TextureSet *source, TextureSet *destination) {
        return grayscale::front_end::DecompressTexture(Context(), source, destination);
    }
    int32_t Compress(uint32_t codec, const TextureSet *source, TextureSet *destination,
                     const CompressOptions *options) {
        return grayscale::front_end::CompressTexture(Context(), codec, source, destination,
                                                     options);
    }

    FakeTexture &NewTexture() {
        textures_.push_back(std::make_unique<FakeTexture>());
        return *textures_.back();
    }
    // A source of the given shape with every level allocated at byteSize(level record) bytes.
    FakeTexture &NewSource(ChannelFormat channelFormat, int32_t textureType, uint32_t width,
                           uint32_t height, int32_t depth, int32_t levelCount, uint32_t fourCC,
                           const std::function<size_t(const TextureLevel &)> &byteSize) {
        textures_.push_back(FakeTexture::MakeSource(channelFormat, Opaque, textureType, width,
                                                    height, depth, levelCount, fourCC, byteSize));
        return *textures_.back();
    }
    bool GuardsIntact() const {
        for (const auto &t : textures_)
            if (!t->GuardsIntact()) return false;
        return true;
    }

    // The destination's shape gets this many levels when it is allocated.
    int32_t destinationLevels = 1;
    // Level allocations report success but give the level no buffer.
    bool allocateWithoutData = false;
    // Answers false (allocations) or null (GetLevel) when it returns true.
    std::function<bool(int32_t level, int32_t face)> failAllocation, failGetLevel;
    std::vector<std::string> log; // one line per call, e.g. "GetLevel 1 0"
    std::vector<Progress> progress; // progress reaches the log only with a wrong app handle

private:
    static FakeHost *&Current() {
        static FakeHost *host = nullptr;
        return host;
    }
    FakeTexture *Owner(const TextureSet *set) {
        for (const auto &t : textures_)
            if (&t->set == set) return t.get();
        return nullptr;
    }
    FakeTexture *Owner(const TextureLevel *level, int32_t &i, int32_t &j) {
        for (const auto &t : textures_)
            if (t->Find(level, i, j)) return t.get();
        return nullptr;
    }
    void Log(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log.emplace_back(line);
    }
    static bool IsApp(uint32_t app) { return app == kApp; }

    static TextureLevel *GetLevelFn(uint32_t app, TextureSet *set, int32_t level, int32_t face) {
        FakeHost &h = *Current();
        FakeTexture *t = h.Owner(set);
        h.Log("GetLevel %d %d%s", level, face, IsApp(app) ? "" : " bad-app");
        if (!t || (h.failGetLevel && h.failGetLevel(level, face))) return nullptr;
        return t->Level(level, face);
    }
    static uint32_t AllocateTextureSetFn(uint32_t app, TextureSet *set, ChannelFormat cf,
                                         DataType dt, int32_t tt, uint32_t w, uint32_t h,
                                         int32_t d) {
        FakeHost &host = *Current();
        host.Log("AllocateTextureSet %d %d %d %u %u %d%s", cf, dt, tt, w, h, d,
                 IsApp(app) ? "" : " bad-app");
        FakeTexture *t = host.Owner(set);
        if (!t) return 0;
        t->Shape(tt, w, h, d, host.destinationLevels);
        set->channelFormat = cf;
        set->dataType = dt;
        set->levelCount = 0;
        return 0x100 | 1; // only the low byte counts
    }
    static uint32_t AllocateLevelFn(uint32_t app, TextureLevel *level, uint32_t w, uint32_t h,
                                    ChannelFormat cf, DataType dt) {
        FakeHost &host = *Current();
        int32_t i = -1, j = -1;
        FakeTexture *t = host.Owner(level, i, j);
        host.Log("AllocateLevel %d %d: %u %u %d %d%s", i, j, w, h, cf, dt,
                 IsApp(app) ? "" : " bad-app");
        if (!t || (host.failAllocation && host.failAllocation(i, j))) return 0x100;
        level->width = w;
        level->height = h;
        if (!host.allocateWithoutData)
            t->Allocate(level, size_t(w) * h * refhost::BytesPerPixel(cf));
        return 1;
    }
    static uint32_t AllocatePackedLevelFn(uint32_t app, TextureLevel *level, int32_t w,
                                          int32_t h, int32_t size) {
        FakeHost &host = *Current();
        int32_t i = -1, j = -1;
        FakeTexture *t = host.Owner(level, i, j);
        host.Log("AllocatePackedLevel %d %d: %d %d %d%s", i, j, w, h, size,
                 IsApp(app) ? "" : " bad-app");
        if (!t || size < 0 || (host.failAllocation && host.failAllocation(i, j))) return 0x100;
        level->width = uint32_t(w);
        level->height = uint32_t(h);
        if (!host.allocateWithoutData) t->Allocate(level, size_t(size));
        return 1;
    }
    static void ReportProgressFn(uint32_t app, float percent, int32_t level, int32_t count) {
        FakeHost &host = *Current();
        host.progress.push_back({percent, level, count});
        if (!IsApp(app))
            host.Log("ReportProgress %g %d %d bad-app", double(percent), level, count);
    }

    HostServices services_{};
    grayscale::PluginContext context_;
    std::deque<std::unique_ptr<FakeTexture>> textures_;
};

} // namespace codec_test
