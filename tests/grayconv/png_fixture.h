// PNG files for the tests, written independently of grayconv: any colour type
// and depth, rows with filter 0, one IDAT chunk.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace grayconv_test {

inline void PutBE32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    PutBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t> &raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
    packed.resize(size);
    return packed;
}

// A file of the given header whose image data is the zlib stream of `raw`.
inline std::vector<uint8_t> PngFile(uint8_t colorType, uint8_t depth, uint32_t w, uint32_t h, const std::vector<uint8_t> &raw) {
    std::vector<uint8_t> header;
    PutBE32(header, w);
    PutBE32(header, h);
    header.insert(header.end(), {depth, colorType, 0, 0, 0});
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", Deflate(raw));
    PutChunk(out, "IEND", {});
    return out;
}

// sample(pixel, channel) gives each stored value.
template <typename Sample>
std::vector<uint8_t> MakePng(uint8_t colorType, uint8_t depth, uint32_t w, uint32_t h, int channels, Sample sample) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = uint16_t(sample(y * w + x, c));
                if (depth == 16) raw.push_back(uint8_t(v >> 8));
                raw.push_back(uint8_t(v));
            }
    }
    return PngFile(colorType, depth, w, h, raw);
}

// A header claiming w x h with image data of one row only: for the checks made before decoding.
inline std::vector<uint8_t> ClaimingPng(uint8_t colorType, uint8_t depth, uint32_t w, uint32_t h) {
    return PngFile(colorType, depth, w, h, {0, 0});
}

// A value for every pixel and channel, different from its neighbours'.
inline uint8_t PatternValue(size_t pixel, int channel) { return uint8_t(pixel * 29 + size_t(channel) * 71 + 5); }

// An 8-bit RGBA picture of PatternValue samples.
inline std::vector<uint8_t> PatternPng(uint32_t w, uint32_t h) { return MakePng(6, 8, w, h, 4, PatternValue); }

} // namespace grayconv_test
