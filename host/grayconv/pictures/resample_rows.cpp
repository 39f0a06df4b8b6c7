/*
 * Turns rows of four-byte pixels into weighted floats, filters them across a row or down a stack
 * of rows, and turns them back into bytes. Each step is a plain loop, and the four loops are
 * handed out as one kernel table. ActiveKernels picks between that table and the AVX2 one from the
 * process-wide `chosen` or, when unset, from the CPU. The AVX2 kernels must give the same bits, so
 * the arithmetic and its order here can't change alone.
 */
#include "pictures/resample_rows.h"

#include "codec/simd/path.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace grayconv {

SrgbTables::SrgbTables() {
    for (int i = 0; i < 256; ++i) plain[size_t(i)] = float(i) / 255.0f;
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    for (int i = 0; i < 256; ++i) toLinear[size_t(i)] = float(linear(i / 255.0));
    for (int i = 0; i < 255; ++i) midpoints[size_t(i)] = float(linear((i + 0.5) / 255.0));
    // Counts a midpoint equal to the step as passed, matching the >= in EncodeSrgb.
    for (size_t i = 0; i < near.size(); ++i)
        near[i] = uint8_t(std::upper_bound(midpoints.begin(), midpoints.end(), float(i) / 4096) - midpoints.begin());
}

const SrgbTables &Srgb() {
    static const SrgbTables tables;
    return tables;
}

namespace {

// The number of midpoints at or below v (in [0, 1]): the nearest code.
uint8_t EncodeSrgb(float v) {
    const SrgbTables &t = Srgb();
    // Truncation picks the step at or below v, so the start is never too high and the loop only
    // climbs: 0.00047 lands on step 1, code 1, then passes midpoint 1 (about 0.000455) and ends at
    // 2. v = 1 reads entry 4096.
    uint32_t code = t.near[size_t(v * 4096)];
    while (code < 255 && v >= t.midpoints[code]) ++code;
    return uint8_t(code);
}

uint8_t EncodeByte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

void BytesToFloats(const uint8_t *p, float *q, size_t n, const FilterOptions &options) {
    const float *colour = options.linearLight ? Srgb().toLinear.data() : Srgb().plain.data();
    for (size_t k = 0; k < n; ++k, p += 4, q += 4) {
        const float w = options.separateAlpha ? 1.0f : p[3] / 255.0f + kAlphaFloor;
        for (int c = 0; c < 3; ++c) q[c] = colour[p[c]] * w;
        q[3] = options.separateAlpha ? p[3] / 255.0f : w;
    }
}

void FloatsToBytes(const float *q, uint8_t *p, size_t n, const FilterOptions &options) {
    for (size_t k = 0; k < n; ++k, p += 4, q += 4) {
        // A filter with negative lobes can take the weight below its floor.
        const float w = options.separateAlpha ? 1.0f : std::max(q[3], kAlphaFloor);
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(q[c] / w, 0.0f, 1.0f);
            p[c] = options.linearLight ? EncodeSrgb(v) : EncodeByte(v);
        }
        // Takes back the floor added by BytesToFloats; a result below 0 is clamped in EncodeByte.
        p[3] = EncodeByte(options.separateAlpha ? q[3] : q[3] - kAlphaFloor);
    }
}

// `taps` must not be 0, and dst must not overlap src, which later pixels still read.
void FilterRow(const float *src, float *dst, const AxisWeights &across) {
    const size_t taps = across.taps, width = across.index.size() / taps;
    for (size_t x = 0; x < width; ++x, dst += 4) {
        const uint32_t *idx = &across.index[x * taps];
        const float *w = &across.weight[x * taps];
        float acc[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < taps; ++k) {
            const float *s = src + size_t(idx[k]) * 4;
            for (int c = 0; c < 4; ++c) acc[c] = acc[c] + s[c] * w[k];
        }
        std::copy(acc, acc + 4, dst);
    }
}

void CombineRows(const float *const *rows, size_t count, const float *w, float *dst, size_t floats) {
    for (size_t i = 0; i < floats; ++i) {
        float acc = 0;
        for (size_t k = 0; k < count; ++k) acc = acc + rows[k][i] * w[k];
        dst[i] = acc;
    }
}

constexpr RowKernels kScalar{BytesToFloats, FloatsToBytes, FilterRow, CombineRows};

// -1: the widest available.
std::atomic<int> chosen{-1};

} // namespace

bool RowPathAvailable(RowPath path) {
    return path == RowPath::Scalar || grayscale::codec::PathAvailable(grayscale::codec::SimdPath::Avx2);
}

const RowKernels &KernelsFor(RowPath path) {
    return path == RowPath::Avx2 ? avx2::Kernels() : kScalar;
}

const RowKernels &ActiveKernels() {
    const int path = chosen.load(std::memory_order_relaxed);
    // Scalar is 0, so any value from 0 up is an explicit choice; it is reread on each call, while
    // `best` is settled once.
    if (path >= 0) return KernelsFor(RowPath(path));
    static const RowKernels &best = KernelsFor(RowPathAvailable(RowPath::Avx2) ? RowPath::Avx2 : RowPath::Scalar);
    return best;
}

void UseRowPath(RowPath path) {
    chosen = int(path);
}

void UseBestRowPath() {
    chosen = -1;
}

} // namespace grayconv
