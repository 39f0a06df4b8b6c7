/*
 * Makes smaller or resized pictures from Bgra8 surfaces in two independent ways. BuildMipChain
 * keeps level 0 and derives each further level from the one just above it through HalfSize, so
 * rounding adds up down the chain. ResizeBgra8 goes to the wanted size in one step: Taps works out
 * for each axis which source pixels an output position reads and with what weights, then a row
 * pass and a column pass apply them. Both treat alpha as a fourth plain channel, so colour is not
 * weighted by it.
 */
#include "mips.h"

#include <algorithm>
#include <cmath>

namespace grayconv {

namespace {
// The level below from two slices of the level above (the same one twice for 2D and cube faces).
Surface HalfSize(const Surface &a, const Surface &b) {
    Surface dst;
    dst.width = std::max<uint32_t>(1, a.width / 2);
    dst.height = std::max<uint32_t>(1, a.height / 2);
    dst.bytes.resize(size_t(dst.width) * dst.height * 4);
    for (uint32_t y = 0; y < dst.height; ++y) {
        // The clamps take effect only when a side is 1: y is then 0 and 2 * y + 1 would name a row
        // that does not exist, so row 0 is read twice.
        const uint32_t y0 = std::min(2 * y, a.height - 1), y1 = std::min(2 * y + 1, a.height - 1);
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t x0 = std::min(2 * x, a.width - 1), x1 = std::min(2 * x + 1, a.width - 1);
            const size_t at[4] = {(size_t(y0) * a.width + x0) * 4, (size_t(y0) * a.width + x1) * 4,
                                  (size_t(y1) * a.width + x0) * 4, (size_t(y1) * a.width + x1) * 4};
            uint8_t *q = &dst.bytes[(size_t(y) * dst.width + x) * 4];
            for (size_t c = 0; c < 4; ++c) {
                // Eight samples are added, four from each slice, so starting at 4 rounds the
                // division by 8 to nearest: samples summing to 12 give (4 + 12) / 8 = 2, not 1.
                // With the same surface passed twice each pixel counts double, which leaves the
                // plain 2 x 2 average.
                unsigned sum = 4;
                for (size_t k : at) sum += unsigned(a.bytes[k + c]) + b.bytes[k + c];
                q[c] = uint8_t(sum / 8);
            }
        }
    }
    return dst;
}
} // namespace

int32_t BuildMipChain(Image &image, int32_t levels) {
    const bool volume = image.textureType == kTextureVolume;
    const bool shapeOk = image.textureType == kTexture2D ? image.depth == 1
                         : image.textureType == kTextureCube ? image.depth == 6
                                                             : volume && image.depth >= 1;
    // Level 0 must hold exactly depth surfaces, and at least one in each accepted shape, so
    // above.size() - 1 below cannot wrap when the first new level is built.
    if (image.channelFormat != Channel8 || !shapeOk || image.levels.empty() ||
        int32_t(image.levels[0].size()) != image.depth)
        throw Failure("a mip chain is built only for 8-bit 2D textures, cube maps of six faces and volumes");
    // The depth of a volume is folded into the width, so a 4 x 4 x 16 volume is measured as 16 x 4
    // and its chain is long enough for the slices too.
    const int32_t full = FullChainLength(volume ? std::max(image.width, uint32_t(image.depth)) : image.width, image.height);
    const int32_t count = levels <= 0 ? full : std::min(levels, full);
    image.levels.resize(1);
    while (image.LevelCount() < count) {
        // This reference points into image.levels, so next is filled completely before the
        // push_back, which may reallocate and leave it dangling.
        const std::vector<Surface> &above = image.levels.back();
        std::vector<Surface> next;
        const int32_t faces = FacesAt(image.textureType, image.depth, image.LevelCount());
        for (int32_t k = 0; k < faces; ++k) {
            const size_t last = above.size() - 1;
            // Slice k averages slices 2k and 2k + 1 above; the clamp repeats the only slice once
            // the depth is 1 while width or height still shrink. A face is paired with itself, so
            // neighbouring faces do not mix.
            next.push_back(volume ? HalfSize(above[std::min(size_t(2 * k), last)], above[std::min(size_t(2 * k + 1), last)])
                                  : HalfSize(above[size_t(k)], above[size_t(k)]));
        }
        image.levels.push_back(std::move(next));
    }
    return count;
}

namespace {
// weights[k] belongs to source pixel first + k, and the weights add up to 1 within float rounding.
struct Tap {
    uint32_t first;
    std::vector<float> weights;
};

// For every output position along one axis: the source pixels it reads and their weights.
// Pixels beyond an edge repeat the edge pixel, so their weight goes to it.
std::vector<Tap> Taps(uint32_t from, uint32_t to) {
    const double scale = double(from) / double(to), radius = std::max(1.0, scale);
    const int64_t last = int64_t(from) - 1;
    std::vector<Tap> taps(to);
    for (uint32_t i = 0; i < to; ++i) {
        // Pixel centres lie half a pixel in, hence the two shifts. From 4 pixels to 2, scale and
        // radius are 2 and output 0 is centred at 0.5 * 2 - 0.5 = 0.5, so it spans source
        // positions -1 to 2.
        const double centre = (i + 0.5) * scale - 0.5;
        const int64_t lo = int64_t(std::ceil(centre - radius)), hi = int64_t(std::floor(centre + radius));
        const int64_t first = std::clamp<int64_t>(lo, 0, last), end = std::clamp<int64_t>(hi, 0, last);
        Tap &tap = taps[i];
        tap.first = uint32_t(first);
        tap.weights.assign(size_t(end - first + 1), 0.0f);
        double sum = 0;
        std::vector<double> w(tap.weights.size(), 0.0);
        for (int64_t s = lo; s <= hi; ++s) {
            const double weight = std::max(0.0, 1.0 - std::abs(double(s) - centre) / radius);
            // In that example the raw weights are 0.25, 0.75, 0.75 and 0.25; position -1 is added
            // to pixel 0, and dividing by their sum of 2 leaves 0.5, 0.375 and 0.125. The division
            // keeps a flat area at its value.
            w[size_t(std::clamp<int64_t>(s, 0, last) - first)] += weight;
            sum += weight;
        }
        for (size_t k = 0; k < w.size(); ++k) tap.weights[k] = float(w[k] / sum);
    }
    return taps;
}
} // namespace

Surface ResizeBgra8(const Surface &source, uint32_t width, uint32_t height) {
    CheckReadSize(width, height, 4);
    // The row pass holds width x source height pixels of four floats; in a
    // 32-bit process their count must not wrap.
    const auto floats = CheckedMul(CheckedMul(width, source.height), 4);
    if (!floats || *floats > SIZE_MAX / sizeof(float))
        throw Failure("resizing " + std::to_string(source.width) + " x " + std::to_string(source.height) + " to " +
                      std::to_string(width) + " x " + std::to_string(height) + " needs more memory than the process has");
    const std::vector<Tap> across = Taps(source.width, width), down = Taps(source.height, height);
    // Rows first into floats, then columns.
    std::vector<float> rows(size_t(width) * source.height * 4);
    for (uint32_t y = 0; y < source.height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 4; ++c) {
                float v = 0;
                for (size_t k = 0; k < across[x].weights.size(); ++k)
                    v += across[x].weights[k] * source.bytes[(size_t(y) * source.width + across[x].first + k) * 4 + c];
                rows[(size_t(y) * width + x) * 4 + c] = v;
            }
    Surface out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 4; ++c) {
                float v = 0;
                for (size_t k = 0; k < down[y].weights.size(); ++k)
                    v += down[y].weights[k] * rows[((down[y].first + k) * width + x) * 4 + c];
                // The row pass keeps its fractions, so each channel is rounded just once, here.
                out.bytes[(size_t(y) * width + x) * 4 + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
    return out;
}

} // namespace grayconv
