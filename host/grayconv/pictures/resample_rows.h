// The row kernels of resampling and what they take (the filter's options, an
// axis's weights): the scalar reference and its AVX2 twin, which does the same
// float operations in the same order in each lane and so gives the same bits.
// The AVX2 one is used where the CPU has it; tests and benchmarks may ask for
// either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace grayconv {

enum class Filter { Box, Triangle, Lanczos, Kaiser };
enum class Edge { Clamp, Wrap, Mirror };

struct FilterOptions {
    Filter filter = Filter::Lanczos;
    Edge edge = Edge::Clamp;
    bool linearLight = false;   // the bytes are sRGB: filter the light, not the codes
    bool separateAlpha = false; // colour and alpha filtered independently (no alpha weighting)
};

// For every output position along one axis of `from` -> `to` pixels: `taps`
// source indices (already mapped by the edge mode) and their weights, which
// sum to 1; rows padded with weight 0. `pairs` holds the weights again for
// kernels that filter two output pixels at once: for pixels 2i and 2i + 1, per
// tap, the first's weight four times, then the second's (0 past the end).
struct AxisWeights {
    size_t taps = 0;
    std::vector<uint32_t> index;
    std::vector<float> weight;
    std::vector<float> pairs;
    // Per output pixel, its first source index when its taps read source
    // pixels one after another (as inside a picture), else kScattered.
    std::vector<uint32_t> consecutive;
    static constexpr uint32_t kScattered = UINT32_MAX;
    // For halving, where pixel 2i + 1's taps start two source pixels after
    // pixel 2i's: one load of two neighbouring source pixels serves step t,
    // tap t of the first and tap t - 1 of the second. Per pair, taps + 1 steps of the
    // first's weight four times and then the second's, 0 where a pixel has
    // no such tap (adding +0 or -0 leaves a sum that starts at +0 unchanged).
    std::vector<float> shifted;
    // Per pair, whether the next pair's shifted weights are the same (a
    // halving's inside has one phase): a run of pairs loads them once.
    std::vector<uint8_t> sameAsNext;
};

enum class RowPath { Scalar, Avx2 };

struct RowKernels {
    // n pixels of bytes into the working space, and back (rounding to nearest).
    void (*toFloats)(const uint8_t *bytes, float *floats, size_t n, const FilterOptions &options);
    void (*toBytes)(const float *floats, uint8_t *bytes, size_t n, const FilterOptions &options);
    // One row of `across.taps`-wide weights applied: dst[x] = sum of w * src[index].
    void (*filterRow)(const float *src, float *dst, const AxisWeights &across);
    // dst = sum over k < count of w[k] * rows[k], `floats` values each (a multiple of 4).
    void (*combineRows)(const float *const *rows, size_t count, const float *w, float *dst, size_t floats);
};

bool RowPathAvailable(RowPath path);
const RowKernels &KernelsFor(RowPath path); // an available path
// The kernels resampling uses: the widest available, or the one a test set.
const RowKernels &ActiveKernels();
void UseRowPath(RowPath path); // an available path, for tests; until UseBestRowPath
void UseBestRowPath();

// The weight floor of alpha weighting: small enough that an opaque pixel
// beside transparent ones keeps its colour to well under half a step, large
// enough that a transparent area averages its own colours.
constexpr float kAlphaFloor = 1.0f / 4096;

// The sRGB curve: bytes to linear light, and the linear values halfway between
// neighbouring codes, so that encoding rounds exactly.
struct SrgbTables {
    std::array<float, 256> toLinear, plain;
    std::array<float, 255> midpoints;
    // The code at or just below each of 4096 steps of linear light; at most
    // one code lies between neighbouring steps.
    std::array<uint8_t, 4097> near;
    SrgbTables();
};
const SrgbTables &Srgb();

namespace avx2 {
const RowKernels &Kernels();
}

} // namespace grayconv
