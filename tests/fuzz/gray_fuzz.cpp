// The vector paths against the scalar reference: any weights (raw float bits,
// or small fractions a/n, whose ties the fast paths must break exactly as the
// double formula does), any pixels, rows of any length at any alignment. Every
// path available on this CPU must give the reference's bytes for the gray
// values and for every encodable format's packer.
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/luminance.h"
#include "codec/sizes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace grayscale::codec;

namespace {
struct Trailer {
    uint8_t mode;        // bit 0: weights are fractions; the rest: their denominator - 1
    uint8_t offset;      // of the row in memory, 0..63
    uint16_t length;     // pixels in the row, 1..6000, cycling through the input's pixels
    uint32_t weights[3]; // raw float bits, or the fractions' numerators (low byte)
};

float Weight(const Trailer &t, int i) {
    if (t.mode & 1) return float(t.weights[i] & 0xFF) / float(1 + (t.mode >> 1));
    float w;
    std::memcpy(&w, &t.weights[i], sizeof w);
    return w;
}

[[noreturn]] void Differs() { std::abort(); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Trailer t{};
    const size_t n = size < sizeof t ? size : sizeof t;
    std::memcpy(reinterpret_cast<uint8_t *>(&t) + (sizeof t - n), data + size - n, n);
    const size_t inputBytes = size - n;

    const uint32_t width = 1 + t.length % 6000;
    const size_t offset = t.offset % 64;
    std::vector<uint8_t> memory(offset + size_t(width) * 4 + 64);
    uint8_t *pixels = memory.data() + offset;
    for (size_t k = 0; k < size_t(width) * 4; ++k) pixels[k] = inputBytes ? data[k % inputBytes] : 0;

    const CompressParams params = {CompressParamsSize, 0, Weight(t, 0), Weight(t, 1), Weight(t, 2)};
    const Luminance luminance(params);

    std::vector<uint8_t> want(width), got(width);
    luminance.GrayRow(pixels, want.data(), width, SimdPath::Scalar);
    for (SimdPath path : kAllPaths) {
        if (path == SimdPath::Scalar || !PathAvailable(path)) continue;
        luminance.GrayRow(pixels, got.data(), width, path);
        if (got != want) Differs();
    }
    for (const FormatInfo &f : kCatalogue) {
        if (!f.encodable) continue;
        const size_t stride = size_t(PackedStride(width, f.BitsPerPixel()));
        // One guard byte past the stride, which no packer may touch.
        std::vector<uint8_t> packedWant(stride + 1, 0xA5), packedGot(stride + 1, 0xA5);
        PackerFor(f, SimdPath::Scalar)(pixels, packedWant.data(), width, luminance);
        for (SimdPath path : kAllPaths) {
            if (path == SimdPath::Scalar || !PathAvailable(path)) continue;
            std::fill(packedGot.begin(), packedGot.end(), uint8_t(0xA5));
            PackerFor(f, path)(pixels, packedGot.data(), width, luminance);
            if (packedGot != packedWant) Differs();
        }
    }
    return 0;
}
