/*
 * Measures the difference between two levels, one channel at a time, as a peak signal-to-noise
 * ratio. The channel is pulled out of the interleaved bytes into integers, blurred first if asked
 * for, and compared value by value.
 */
#include "pictures/psnr.h"

#include <algorithm>
#include <cmath>

namespace grayconv {

namespace {

// Signed 32-bit values leave room for negative differences and for the blur's sums, which reach
// 255 * 256 = 65280.
std::vector<int32_t> Channel(const Surface &s, int channel) {
    std::vector<int32_t> plane(s.bytes.size() / 4);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = s.bytes[4 * i + size_t(channel)];
    return plane;
}

// The binomial filter 1 4 6 4 1 across and down (a Gaussian of sigma 1 pixel),
// edges repeated; the values come out 256 times as large.
std::vector<int32_t> Blurred(const std::vector<int32_t> &plane, uint32_t width, uint32_t height) {
    static const int32_t kTaps[5] = {1, 4, 6, 4, 1};
    auto pass = [](const std::vector<int32_t> &in, uint32_t w, uint32_t h, bool across) {
        std::vector<int32_t> out(in.size());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                int32_t sum = 0;
                for (int t = -2; t <= 2; ++t) {
                    // 64-bit signed positions let the taps run past either end before being
                    // clamped. At x = 0, pixel 0 therefore weighs 1 + 4 + 6 = 11 of 16.
                    const int64_t at = int64_t(across ? x : y) + t, last = int64_t(across ? w : h) - 1;
                    const uint32_t c = uint32_t(std::clamp<int64_t>(at, 0, last));
                    sum += kTaps[t + 2] * in[across ? size_t(y) * w + c : size_t(c) * w + x];
                }
                out[size_t(y) * w + x] = sum;
            }
        return out;
    };
    // Each pass multiplies by the tap sum of 16, and nothing is divided or rounded between them.
    return pass(pass(plane, width, height, true), width, height, false);
}

// scale brings the values back to the 0 to 255 range that the peak of 255 assumes.
std::optional<double> Psnr(const std::vector<int32_t> &a, const std::vector<int32_t> &b, double scale) {
    double sum = 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i] - b[i]) / scale;
        sum += d * d;
    }
    // Equal planes would divide by zero below. Empty ones end here too.
    if (sum == 0 || n == 0) return std::nullopt;
    // If every value is off by 1, the mean square is 1 and the result about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

} // namespace

std::optional<double> ChannelPsnr(const Surface &a, const Surface &b, int channel) {
    return Psnr(Channel(a, channel), Channel(b, channel), 1);
}

std::optional<double> BlurredChannelPsnr(const Surface &a, const Surface &b, int channel) {
    // Blurring depends on rows and columns, so the shapes must match, not just the byte counts.
    if (a.width != b.width || a.height != b.height) throw Failure("PSNR of levels of different sizes");
    return Psnr(Blurred(Channel(a, channel), a.width, a.height), Blurred(Channel(b, channel), b.width, b.height), 256);
}

} // namespace grayconv
