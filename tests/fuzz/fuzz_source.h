// Turns fuzz input into a texture on the fake host: the shape comes from the
// input's trailing bytes, the pixels from the rest (repeated as needed).
#pragma once

#include "../shared/codec_fake_host.h"
#include "fuzz_bytes.h"

#include <cstddef>
#include <cstdint>

namespace codec_fuzz {

struct Shape {
    uint8_t format, textureType, width, height, depth, levels, nullMask, jitter;
};
inline constexpr size_t kShapeBytes = sizeof(Shape);

using fuzz_bytes::Split;

// A source texture of the input's shape; bytesPerLevel sizes each buffer from its record.
template <typename BytesFn>
codec_test::FakeTexture &MakeSource(codec_test::FakeHost &host, const Shape &s, ChannelFormat cf,
                                    uint32_t fourCC, const uint8_t *pixels, size_t pixelBytes,
                                    BytesFn bytesPerLevel) {
    codec_test::FakeTexture &t = host.NewTexture();
    int32_t levels = s.levels % 9;
    t.Shape(s.textureType % 4, s.width % 70, s.height % 70, s.depth % 8, levels);
    t.set.channelFormat = cf;
    t.set.fourCC = fourCC;
    t.set.levelCount = levels;
    size_t cursor = 0;
    for (int32_t i = 0; i < levels; ++i)
        for (int32_t j = 0; TextureLevel *level = t.Level(i, j); ++j) {
            // Records that disagree with the set's mip chain, as a careless host might give.
            level->width ^= s.jitter & 3u;
            level->height ^= (s.jitter >> 2) & 3u;
            if ((s.nullMask >> ((i + j) % 8)) & 1) continue;
            size_t bytes = bytesPerLevel(*level);
            uint8_t *buffer = t.Allocate(level, bytes);
            for (size_t k = 0; k < bytes && pixelBytes; ++k, cursor = (cursor + 1) % pixelBytes)
                buffer[k] = pixels[cursor];
        }
    return t;
}

} // namespace codec_fuzz
