#include "pictures/coverage.h"

#include <array>
#include <cmath>

namespace grayconv {

namespace {

using Histogram = std::array<uint64_t, 256>;

Histogram AlphaHistogram(const Surface &surface) {
    Histogram h{};
    for (size_t k = 3; k < surface.bytes.size(); k += 4) ++h[surface.bytes[k]];
    return h;
}

uint8_t Scaled(uint32_t alpha, double scale) {
    return uint8_t(std::min(255.0, std::floor(alpha * scale + 0.5)));
}

// Pixels that pass the test once every alpha is scaled and rounded.
uint64_t Passing(const Histogram &h, double scale, double threshold) {
    uint64_t n = 0;
    for (uint32_t a = 0; a < 256; ++a)
        if (Scaled(a, scale) >= threshold) n += h[a];
    return n;
}

// Filtered levels hold many pixels of one alpha (a box over dots gives
// multiples of a quarter), so no scale may reach the wanted count: move
// pixels of the value nearest the threshold across it, spread evenly over the
// level, until `wanted` pass.
void SettleTies(Surface &s, uint64_t wanted, double threshold) {
    const uint8_t pass = uint8_t(std::min(255.0, std::ceil(threshold)));
    const Histogram h = AlphaHistogram(s);
    uint64_t passing = 0;
    for (uint32_t a = pass; a < 256; ++a) passing += h[a];
    if (passing == wanted || pass == 0) return;
    const bool demote = passing > wanted;
    uint32_t value = demote ? pass : pass - 1u; // the bin nearest the threshold on the side with too many
    if (demote) while (value < 255 && !h[value]) ++value;
    else while (value > 0 && !h[value]) --value;
    const uint64_t inBin = h[value], move = std::min<uint64_t>(inBin, demote ? passing - wanted : wanted - passing);
    if (!move) return;
    uint64_t seen = 0, moved = 0;
    for (size_t k = 3; k < s.bytes.size() && moved < move; k += 4)
        if (s.bytes[k] == value) {
            // The i-th pixel of the bin moves when the share of moved ones falls behind move / inBin.
            if ((seen + 1) * move / inBin > moved) s.bytes[k] = demote ? uint8_t(pass - 1) : pass, ++moved;
            ++seen;
        }
}

} // namespace

double AlphaCoverage(const Surface &surface, double ref) {
    const Histogram h = AlphaHistogram(surface);
    const uint64_t pixels = uint64_t(surface.width) * surface.height;
    return pixels ? double(Passing(h, 1.0, ref * 255)) / double(pixels) : 0.0;
}

void KeepCoverage(Image &image, double ref) {
    const double threshold = ref * 255;
    for (size_t level = 1; level < image.levels.size(); ++level)
        for (size_t face = 0; face < image.levels[level].size(); ++face) {
            // A volume's slices halve: compare with level 0 as a whole there.
            const double target = image.levels[0].size() == image.levels[level].size()
                                      ? AlphaCoverage(image.levels[0][face], ref)
                                      : [&] {
                                            double sum = 0;
                                            for (const Surface &s : image.levels[0]) sum += AlphaCoverage(s, ref);
                                            return sum / double(image.levels[0].size());
                                        }();
            Surface &s = image.levels[level][face];
            const Histogram h = AlphaHistogram(s);
            const double pixels = double(s.width) * s.height;
            // Passing() grows with the scale: search it for the share nearest the target.
            double lo = 0, hi = 256, best = 1;
            double bestError = std::abs(double(Passing(h, 1, threshold)) / pixels - target);
            for (int step = 0; step < 40; ++step) {
                const double mid = (lo + hi) / 2, share = double(Passing(h, mid, threshold)) / pixels;
                if (std::abs(share - target) < bestError) bestError = std::abs(share - target), best = mid;
                (share < target ? lo : hi) = mid;
            }
            for (size_t k = 3; k < s.bytes.size(); k += 4) s.bytes[k] = Scaled(s.bytes[k], best);
            SettleTies(s, uint64_t(std::llround(target * pixels)), threshold);
        }
}

} // namespace grayconv
