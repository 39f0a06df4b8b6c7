// A texture owned by a host: the set record, one level record per level and
// face of its shape, and the pixel buffers, each framed by guard bytes so that
// a write outside an allocation is seen. Portable and header-only: the
// reference host and the native test host share it.
#pragma once

#include <grayscale/plugin_api.h>

#include "texture_shape.h"
#include "unset_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace refhost {

class Texture {
public:
    TextureSet set{};

    // Level records for levelCount levels of the host's shape (texture_shape.h),
    // sizes max(1, size >> level), no data yet.
    void Shape(int32_t textureType, uint32_t width, uint32_t height, int32_t depth,
               int32_t levelCount) {
        set.textureType = textureType;
        set.width = width;
        set.height = height;
        set.depth = depth;
        levels_.clear();
        buffers_.clear();
        for (int32_t i = 0; i < levelCount; ++i) {
            std::vector<std::unique_ptr<TextureLevel>> faces;
            for (int32_t j = 0; j < refhost::FacesAt(textureType, depth, i); ++j) {
                auto level = std::make_unique<TextureLevel>();
                level->width = MipSize(width, i);
                level->height = MipSize(height, i);
                faces.push_back(std::move(level));
            }
            levels_.push_back(std::move(faces));
        }
    }

    int32_t FacesAt(int32_t level) const {
        return level >= 0 && size_t(level) < levels_.size() ? int32_t(levels_[level].size()) : 0;
    }

    // Null when (level, face) lies outside the shape.
    TextureLevel *Level(int32_t level, int32_t face) {
        if (level < 0 || size_t(level) >= levels_.size()) return nullptr;
        if (face < 0 || size_t(face) >= levels_[level].size()) return nullptr;
        return levels_[level][face].get();
    }

    // Where a level record sits in the shape; false when it is not this texture's.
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
    bool Owns(const TextureLevel *record) const {
        int32_t level, face;
        return Find(record, level, face);
    }

    // Gives a level its own buffer of byteSize bytes, framed by guards: zero-filled,
    // or filled by `fill`, which is handed the buffer and writes every byte of it.
    uint8_t *Allocate(TextureLevel *level, size_t byteSize, const std::function<void(uint8_t *)> &fill = {}) {
        buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                      [&](const Buffer &b) { return b.level == level; }),
                       buffers_.end());
        Buffer buffer{level, Payload(byteSize + 2 * kGuard)};
        std::fill_n(buffer.bytes.begin(), kGuard, kGuardByte);
        std::fill_n(buffer.bytes.end() - kGuard, kGuard, kGuardByte);
        uint8_t *payload = buffer.bytes.data() + kGuard;
        if (fill) fill(payload);
        else std::fill_n(payload, byteSize, 0);
        buffers_.push_back(std::move(buffer));
        level->data = payload;
        return payload;
    }

    // 0 when the level has no buffer.
    size_t ByteSize(const TextureLevel *level) const {
        const Buffer *b = BufferOf(level);
        return b ? b->bytes.size() - 2 * kGuard : 0;
    }

    // A copy of a level's buffer; empty when it has none.
    std::vector<uint8_t> Bytes(int32_t level, int32_t face) {
        const Buffer *b = BufferOf(Level(level, face));
        return b ? std::vector<uint8_t>(b->bytes.begin() + kGuard, b->bytes.end() - kGuard)
                 : std::vector<uint8_t>();
    }

    // True when no byte outside any allocated buffer was written.
    bool GuardsIntact() const {
        for (const Buffer &b : buffers_)
            for (size_t k = 0; k < kGuard; ++k)
                if (b.bytes[k] != kGuardByte || b.bytes[b.bytes.size() - 1 - k] != kGuardByte)
                    return false;
        return true;
    }

    // A source texture with freshly allocated levels of the given shape;
    // bytesPerLevel(level record) gives each level's byte size.
    static std::unique_ptr<Texture>
    MakeSource(ChannelFormat channelFormat, DataType dataType, int32_t textureType,
               uint32_t width, uint32_t height, int32_t depth, int32_t levelCount,
               uint32_t fourCC, const std::function<size_t(const TextureLevel &)> &bytesPerLevel) {
        auto t = std::make_unique<Texture>();
        t->Shape(textureType, width, height, depth, levelCount);
        t->set.channelFormat = channelFormat;
        t->set.dataType = dataType;
        t->set.fourCC = fourCC;
        t->set.levelCount = levelCount;
        for (int32_t i = 0; i < levelCount; ++i)
            for (int32_t j = 0; j < t->FacesAt(i); ++j) {
                TextureLevel *level = t->Level(i, j);
                t->Allocate(level, bytesPerLevel(*level));
            }
        return t;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xFD;
    using Payload = std::vector<uint8_t, UnsetAllocator<uint8_t>>; // Allocate writes every byte
    struct Buffer {
        TextureLevel *level;
        Payload bytes; // guard, payload, guard
    };
    const Buffer *BufferOf(const TextureLevel *level) const {
        for (const Buffer &b : buffers_)
            if (level && b.level == level) return &b;
        return nullptr;
    }

    std::vector<std::vector<std::unique_ptr<TextureLevel>>> levels_; // [level][face]
    std::deque<Buffer> buffers_;
};

// Bytes of one pixel of an unpacked level: 8 for Bgra16, else 4 (Bgra8).
inline uint32_t BytesPerPixel(ChannelFormat channelFormat) {
    return channelFormat == Channel16 ? 8 : 4;
}

// Bytes of a Bgra8 level (4 a pixel) and of a packed level.
inline size_t Bgra8Bytes(const TextureLevel &level) {
    return size_t(level.width) * level.height * 4;
}
inline size_t PackedBytes(const TextureLevel &level, int bitsPerPixel) {
    return (size_t(level.width) * bitsPerPixel + 7) / 8 * level.height;
}

} // namespace refhost
