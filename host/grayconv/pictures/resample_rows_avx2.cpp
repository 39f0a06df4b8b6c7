// The AVX2 twin of resample_rows.cpp's reference: two pixels (or eight floats)
// at a time, each lane through the reference's operations in its order; a
// pixel left over goes through the same operations on four lanes.
#include "pictures/resample_rows.h"

#include <immintrin.h>

#include <algorithm>

namespace grayconv::avx2 {

namespace {

__m256 Pair(const float *a, const float *b) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
}

// Each pixel's fourth value in all four of its lanes.
__m256 Fourth(__m256 v) {
    return _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
}

constexpr int kFourthLanes = 0x88; // lanes 3 and 7

void BytesToFloats(const uint8_t *p, float *q, size_t n, const FilterOptions &options) {
    const float *linear = Srgb().toLinear.data();
    const __m256 byteMax = _mm256_set1_ps(255.0f), floor = _mm256_set1_ps(kAlphaFloor), one = _mm256_set1_ps(1.0f);
    // Whole pairs; an odd last pixel goes through 8 lanes read from a copy.
    for (size_t k = 0; k < n; k += 2, p += 8, q += 8) {
        const bool whole = k + 2 <= n;
        alignas(8) uint8_t last[8] = {};
        if (!whole) std::copy(p, p + 4, last);
        const __m256i codes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(whole ? p : last)));
        const __m256 plain = _mm256_div_ps(_mm256_cvtepi32_ps(codes), byteMax);
        const __m256 colour = options.linearLight ? _mm256_i32gather_ps(linear, codes, 4) : plain;
        const __m256 alpha = Fourth(plain);
        const __m256 w = options.separateAlpha ? one : _mm256_add_ps(alpha, floor);
        const __m256 out = _mm256_blend_ps(_mm256_mul_ps(colour, w), options.separateAlpha ? alpha : w, kFourthLanes);
        if (whole) _mm256_storeu_ps(q, out);
        else _mm_storeu_ps(q, _mm256_castps256_ps128(out));
    }
}

void FloatsToBytes(const float *q, uint8_t *p, size_t n, const FilterOptions &options) {
    // sRGB codes are a table search per channel, which the reference's loop does as fast.
    if (options.linearLight) return KernelsFor(RowPath::Scalar).toBytes(q, p, n, options);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), floor = _mm256_set1_ps(kAlphaFloor);
    const __m256 byteMax = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    for (size_t k = 0; k < n; k += 2, q += 8, p += 8) {
        const bool whole = k + 2 <= n;
        alignas(32) float in[8] = {};
        if (!whole) std::copy(q, q + 4, in);
        const __m256 v = _mm256_loadu_ps(whole ? q : in);
        const __m256 w = options.separateAlpha ? one : _mm256_max_ps(Fourth(v), floor);
        const __m256 colour = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(v, w), zero), one);
        const __m256 alpha = options.separateAlpha ? v : _mm256_sub_ps(v, floor);
        const __m256 value = _mm256_min_ps(_mm256_max_ps(_mm256_blend_ps(colour, alpha, kFourthLanes), zero), one);
        const __m256i codes = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, byteMax), half));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
        alignas(8) uint8_t out[8];
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
        std::copy(out, out + (whole ? 8 : 4), p);
    }
}

// Whether the `count` pixels from x (even) halve the source inside the
// picture, pixel j's taps starting 2j source pixels after pixel 0's (see
// AxisWeights::shifted), all pairs with the same weights.
bool HalvingRun(const AxisWeights &across, size_t x, size_t count) {
    const uint32_t *first = across.consecutive.data();
    if (first[x] == AxisWeights::kScattered) return false;
    for (size_t j = 1; j < count; ++j)
        if (first[x + j] != first[x] + 2 * j) return false;
    for (size_t j = x / 2; j + 1 < (x + count) / 2; ++j)
        if (!across.sameAsNext[j]) return false;
    return true;
}

// Inside a halving, runs of six pairs (see AxisWeights::shifted); else four
// pairs of output pixels at a time, so that four sums are in flight
// (each is a chain of dependent additions), then pairs, then a last pixel.
void FilterRow(const float *src, float *dst, const AxisWeights &across) {
    const size_t taps = across.taps, width = across.index.size() / taps;
    const uint32_t *idx = across.index.data();
    const float *pairs = across.pairs.data();
    auto tap = [&](size_t x, size_t k) { // pixels x and x + 1 (x even), tap k
        return _mm256_mul_ps(Pair(src + size_t(idx[x * taps + k]) * 4, src + size_t(idx[(x + 1) * taps + k]) * 4),
                             _mm256_loadu_ps(pairs + (x / 2 * taps + k) * 8));
    };
    const uint32_t *first = across.consecutive.data();
    size_t x = 0;
    for (size_t next = 0; x + 8 <= width; x = next) {
        next = x + 8;
        if (x + 12 <= width && HalvingRun(across, x, 12)) {
            // Halving, six pairs of one phase: one load of two neighbouring source
            // pixels per pair and step, the weights loaded once per step, six sums in
            // flight (the eight registers of a 32-bit build hold them, the weights and a product).
            const size_t steps = taps + 1;
            const float *w = across.shifted.data() + x / 2 * steps * 8;
            const float *s = src + size_t(first[x]) * 4;
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
            // Pair j's taps start 4j source pixels after pair 0's.
            for (size_t t = 0; t < steps; ++t, w += 8, s += 4) {
                const __m256 wt = _mm256_loadu_ps(w);
                a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(s), wt));
                a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(s + 16), wt));
                a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(s + 32), wt));
                a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(s + 48), wt));
                a4 = _mm256_add_ps(a4, _mm256_mul_ps(_mm256_loadu_ps(s + 64), wt));
                a5 = _mm256_add_ps(a5, _mm256_mul_ps(_mm256_loadu_ps(s + 80), wt));
            }
            float *d = dst + x * 4;
            _mm256_storeu_ps(d, a0);
            _mm256_storeu_ps(d + 8, a1);
            _mm256_storeu_ps(d + 16, a2);
            _mm256_storeu_ps(d + 24, a3);
            _mm256_storeu_ps(d + 32, a4);
            _mm256_storeu_ps(d + 40, a5);
            next = x + 12;
            continue;
        }
        if (std::none_of(first + x, first + x + 8, [](uint32_t i) { return i == AxisWeights::kScattered; })) {
            // Inside the picture: each pixel's taps one after another, without their indices.
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            const float *s[8];
            for (int j = 0; j < 8; ++j) s[j] = src + size_t(first[x + j]) * 4;
            const float *w = pairs + x / 2 * taps * 8;
            for (size_t k = 0; k < taps; ++k, w += 8) {
                const size_t o = k * 4;
                a0 = _mm256_add_ps(a0, _mm256_mul_ps(Pair(s[0] + o, s[1] + o), _mm256_loadu_ps(w)));
                a1 = _mm256_add_ps(a1, _mm256_mul_ps(Pair(s[2] + o, s[3] + o), _mm256_loadu_ps(w + taps * 8)));
                a2 = _mm256_add_ps(a2, _mm256_mul_ps(Pair(s[4] + o, s[5] + o), _mm256_loadu_ps(w + taps * 16)));
                a3 = _mm256_add_ps(a3, _mm256_mul_ps(Pair(s[6] + o, s[7] + o), _mm256_loadu_ps(w + taps * 24)));
            }
            _mm256_storeu_ps(dst + x * 4, a0);
            _mm256_storeu_ps(dst + x * 4 + 8, a1);
            _mm256_storeu_ps(dst + x * 4 + 16, a2);
            _mm256_storeu_ps(dst + x * 4 + 24, a3);
            continue;
        }
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (size_t k = 0; k < taps; ++k) {
            a0 = _mm256_add_ps(a0, tap(x, k));
            a1 = _mm256_add_ps(a1, tap(x + 2, k));
            a2 = _mm256_add_ps(a2, tap(x + 4, k));
            a3 = _mm256_add_ps(a3, tap(x + 6, k));
        }
        _mm256_storeu_ps(dst + x * 4, a0);
        _mm256_storeu_ps(dst + x * 4 + 8, a1);
        _mm256_storeu_ps(dst + x * 4 + 16, a2);
        _mm256_storeu_ps(dst + x * 4 + 24, a3);
    }
    for (; x + 2 <= width; x += 2) {
        __m256 acc = _mm256_setzero_ps();
        for (size_t k = 0; k < taps; ++k) acc = _mm256_add_ps(acc, tap(x, k));
        _mm256_storeu_ps(dst + x * 4, acc);
    }
    if (x < width) {
        __m128 acc = _mm_setzero_ps();
        for (size_t k = 0; k < taps; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(src + size_t(idx[x * taps + k]) * 4),
                                             _mm_loadu_ps(pairs + (x / 2 * taps + k) * 8)));
        _mm_storeu_ps(dst + x * 4, acc);
    }
}

// 32 floats at a time (four sums in flight), then 8, then 4.
void CombineRows(const float *const *rows, size_t count, const float *w, float *dst, size_t floats) {
    size_t i = 0;
    for (; i + 32 <= floats; i += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (size_t k = 0; k < count; ++k) {
            const __m256 wk = _mm256_broadcast_ss(w + k);
            const float *r = rows[k] + i;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(r), wk));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(r + 8), wk));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(r + 16), wk));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(r + 24), wk));
        }
        _mm256_storeu_ps(dst + i, a0);
        _mm256_storeu_ps(dst + i + 8, a1);
        _mm256_storeu_ps(dst + i + 16, a2);
        _mm256_storeu_ps(dst + i + 24, a3);
    }
    for (; i + 8 <= floats; i += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (size_t k = 0; k < count; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(rows[k] + i), _mm256_broadcast_ss(w + k)));
        _mm256_storeu_ps(dst + i, acc);
    }
    if (i < floats) {
        __m128 acc = _mm_setzero_ps();
        for (size_t k = 0; k < count; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(rows[k] + i), _mm_broadcast_ss(w + k)));
        _mm_storeu_ps(dst + i, acc);
    }
}

constexpr RowKernels kKernels{BytesToFloats, FloatsToBytes, FilterRow, CombineRows};

} // namespace

const RowKernels &Kernels() {
    return kKernels;
}

} // namespace grayconv::avx2
