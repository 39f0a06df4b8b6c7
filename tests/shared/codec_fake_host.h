// A small host for native tests and fuzz targets: installs static service
// functions into the plug-in state, owns textures with guard bytes around
// every buffer, logs every call the codec makes, and fails on request.
#pragma once

#include "plugin/plugin_state.h"
#include "../../host/lib/texture_shape.h"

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

class FakeTexture {
public:
    TextureSet set{};

    // Level records of the walk's shape; sizes max(1, size >> level).
    void Shape(int32_t textureType, uint32_t width, uint32_t height, int32_t depth,
               int32_t levelCount) {
        set.textureType = textureType;
        set.width = width;
        set.height = height;
        set.depth = depth;
        levels_.clear();
        for (int32_t i = 0; i < levelCount; ++i) {
            const int32_t n = refhost::FacesAt(textureType, depth, i);
            std::vector<std::unique_ptr<TextureLevel>> faces;
            for (int32_t j = 0; j < n; ++j) {
                auto level = std::make_unique<TextureLevel>();
                level->width = refhost::MipSize(width, i);
                level->height = refhost::MipSize(height, i);
                faces.push_back(std::move(level));
            }
            levels_.push_back(std::move(faces));
        }
    }

    TextureLevel *Level(int32_t level, int32_t face) {
        if (level < 0 || size_t(level) >= levels_.size()) return nullptr;
        if (face < 0 || size_t(face) >= levels_[level].size()) return nullptr;
        return levels_[level][face].get();
    }
    bool Find(const TextureLevel *record, int32_t &level, int32_t &face) const {
        for (size_t i = 0; i < levels_.size(); ++i)
            for (size_t j = 0; j < levels_[i].size(); ++j)
                if (levels_[i][j].get() == record) {
                    level = int32_t(i);
                    face = int32_t(j);
                    return true;
                }
        return false;
    }

    // A zero-filled buffer of byteSize bytes framed by guard bytes.
    uint8_t *Allocate(TextureLevel *level, size_t byteSize) {
        buffers_.push_back(std::vector<uint8_t>(byteSize + 2 * kGuard, kGuardByte));
        std::fill(buffers_.back().begin() + kGuard, buffers_.back().end() - kGuard, 0);
        level->data = buffers_.back().data() + kGuard;
        return static_cast<uint8_t *>(level->data);
    }
    std::vector<uint8_t> Bytes(int32_t level, int32_t face) {
        const TextureLevel *record = Level(level, face);
        for (const auto &b : buffers_)
            if (record && b.data() + kGuard == record->data)
                return {b.begin() + kGuard, b.end() - kGuard};
        return {};
    }
    bool GuardsIntact() const {
        for (const auto &b : buffers_)
            for (size_t k = 0; k < kGuard; ++k)
                if (b[k] != kGuardByte || b[b.size() - 1 - k] != kGuardByte) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xFD;
    std::vector<std::vector<std::unique_ptr<TextureLevel>>> levels_;
    std::deque<std::vector<uint8_t>> buffers_;
};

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
        grayscale::PluginState &state = grayscale::State();
        state.appHandle = kApp;
        state.codecHandle = kCodec;
        HostServices &s = state.services;
        s = HostServices{};
        s.GetLevel = &GetLevelFn;
        s.AllocateTextureSet = &AllocateTextureSetFn;
        s.AllocateLevel = &AllocateLevelFn;
        s.AllocatePackedLevel = &AllocatePackedLevelFn;
        s.ReportProgress = &ReportProgressFn;
    }
    ~FakeHost() {
        grayscale::State() = grayscale::PluginState{};
        Current() = nullptr;
    }
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    HostServices &Services() { return grayscale::State().services; }

    FakeTexture &NewTexture() {
        textures_.push_back(std::make_unique<FakeTexture>());
        return *textures_.back();
    }
    // A source of the given shape with every level allocated at byteSize(level record) bytes.
    FakeTexture &NewSource(ChannelFormat channelFormat, int32_t textureType, uint32_t width,
                           uint32_t height, int32_t depth, int32_t levelCount, uint32_t fourCC,
                           const std::function<size_t(const TextureLevel &)> &byteSize) {
        FakeTexture &t = NewTexture();
        t.Shape(textureType, width, height, depth, levelCount);
        t.set.channelFormat = channelFormat;
        t.set.fourCC = fourCC;
        t.set.levelCount = levelCount;
        for (int32_t i = 0; i < levelCount; ++i)
            for (int32_t j = 0; TextureLevel *level = t.Level(i, j); ++j)
                t.Allocate(level, byteSize(*level));
        return t;
    }
    bool GuardsIntact() const {
        for (const auto &t : textures_)
            if (!t->GuardsIntact()) return false;
        return true;
    }

    // The destination's shape gets this many levels when it is allocated.
    int32_t destinationLevels = 1;
    // Answers false (allocations) or null (GetLevel) when it returns true.
    std::function<bool(int32_t level, int32_t face)> failAllocation, failGetLevel;
    std::vector<std::string> log; // one line per call, e.g. "GetLevel 1 0 src"
    std::vector<Progress> progress;
    bool logProgress = false; // progress goes to `progress` only, unless set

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
        t->Allocate(level, size_t(w) * h * (cf == Channel16 ? 8 : 4));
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
        t->Allocate(level, size_t(size));
        return 1;
    }
    static void ReportProgressFn(uint32_t app, float percent, int32_t level, int32_t count) {
        FakeHost &host = *Current();
        host.progress.push_back({percent, level, count});
        if (host.logProgress || !IsApp(app))
            host.Log("ReportProgress %g %d %d%s", double(percent), level, count,
                     IsApp(app) ? "" : " bad-app");
    }

    std::deque<std::unique_ptr<FakeTexture>> textures_;
};

} // namespace codec_test
