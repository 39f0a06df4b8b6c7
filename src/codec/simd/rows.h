// The SIMD row kernels, written once over the operations of a vector type S
// (vec_sse2.h, vec_avx2.h) and included by one translation unit per type.
// A block is four vectors of Bgra8 pixels; a row is whole blocks, then its
// last pixels copied into a zeroed block, which also makes the bits after the
// row's last pixel 0 (a zero pixel has gray 0 under any weights, and alpha 0).
#pragma once

#include "codec/catalogue.h"
#include "codec/luminance.h"
#include "codec/simd/kernel_set.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

template <class S> struct GrayConstants {
    using V = typename S::V;
    explicit GrayConstants(const Luminance &l)
        : high(S::Repeat16x4(l.Fixed().high)), low(S::Repeat16x4(l.Fixed().low)),
          slack(S::Set32(l.Fixed().slack)), luminance(l) {}
    V high, low, slack;
    const Luminance &luminance;
};

// The lanes the estimate left open, by the double formula.
template <class S>
__attribute__((noinline)) void ResolveLanes(const uint8_t *bgra, int32_t *gray, int sure,
                                            const Luminance &luminance) {
    for (uint32_t k = 0; k < S::kBytes / 4; ++k)
        if (!(sure >> k & 1))
            gray[k] = luminance.GrayOf(bgra[4 * k + 2], bgra[4 * k + 1], bgra[4 * k]);
}

// Y of each pixel of one vector as 32-bit lanes (see FixedGray).
template <class S> typename S::V Gray32(typename S::V px, const GrayConstants<S> &c) {
    using V = typename S::V;
    const V lo = S::Lo8(px, S::Zero()), hi = S::Hi8(px, S::Zero());
    const V eh = S::PairSums(S::Madd16(lo, c.high), S::Madd16(hi, c.high));
    const V el = S::PairSums(S::Madd16(lo, c.low), S::Madd16(hi, c.low));
    const V t = S::Add32(S::template Shl32<10>(eh), S::template Shr32<4>(el));
    const V below = S::template Sar32<23>(S::Sub32(t, c.slack));
    V y = S::template Sar32<23>(S::Add32(t, c.slack));
    // Sure when both ends agree, when L is certainly below 1 (L is never
    // negative where the estimate is used) or certainly at least 255.
    const V sure = S::Or(S::Eq32(below, y),
                         S::Or(S::Eq32(y, S::Zero()), S::Gt32(below, S::Set32(254))));
    const int lanes = S::Lanes32(sure);
    if (__builtin_expect(lanes != S::kAllLanes, 0)) {
        uint8_t pixels[S::kBytes];
        int32_t gray[S::kBytes / 4];
        S::Store(pixels, px);
        S::Store(reinterpret_cast<uint8_t *>(gray), y);
        ResolveLanes<S>(pixels, gray, lanes, c.luminance);
        y = S::Load(reinterpret_cast<const uint8_t *>(gray));
    }
    return y;
}

// An 8-bit gray field stores a pixel whose blue, green and red agree as that byte.
template <class S> typename S::V CopyEqualChannels(typename S::V px, typename S::V y) {
    const auto low16 = S::Set32(0xFFFF);
    const auto equal = S::Eq32(S::And(S::Eq8(px, S::template Shr32<8>(px)), low16), low16);
    return S::Select(equal, S::And(S::template Shr32<16>(px), S::Set32(0xFF)), y);
}

template <class S> constexpr uint32_t kBlockPixels = S::kBytes;

// The gray bytes (or alpha bytes) of one block, in pixel order.
template <class S, bool CopyEqual>
typename S::V GrayBlock(const uint8_t *bgra, const GrayConstants<S> &c) {
    typename S::V y[4];
    for (int j = 0; j < 4; ++j) {
        const auto px = S::Load(bgra + j * S::kBytes);
        y[j] = Gray32<S>(px, c);
        if constexpr (CopyEqual) y[j] = CopyEqualChannels<S>(px, y[j]);
    }
    return S::PackBytes(y[0], y[1], y[2], y[3]);
}
template <class S> typename S::V AlphaBlock(const uint8_t *bgra) {
    typename S::V a[4];
    for (int j = 0; j < 4; ++j) a[j] = S::template Shr32<24>(S::Load(bgra + j * S::kBytes));
    return S::PackBytes(a[0], a[1], a[2], a[3]);
}

// P = 8 / Bits codes, one per byte of x (the first in the lowest), into one
// byte, the first code in its top bits: one multiply moves every code to its
// place in the top byte of x; the other partial products stay below it without
// a carry (checked for every input below).
template <int Bits> constexpr uint8_t PackCodeGroup(uint64_t x) {
    constexpr int kCodes = 8 / Bits, kWidth = 8 * kCodes;
    uint64_t magic = 0;
    for (int i = 0; i < kCodes; ++i) magic |= uint64_t(1) << (kWidth - Bits * (1 + i) - 8 * i);
    const uint64_t product = x * magic;
    return uint8_t(product >> (kWidth - 8));
}
template <int Bits> constexpr bool PackCodeGroupIsExact() {
    constexpr int kCodes = 8 / Bits;
    for (uint32_t packed = 0; packed < 256; ++packed) {
        uint64_t x = 0;
        for (int i = 0; i < kCodes; ++i)
            x |= uint64_t(packed >> (8 - Bits * (i + 1)) & ((1u << Bits) - 1)) << (8 * i);
        if (PackCodeGroup<Bits>(x) != packed) return false;
    }
    return true;
}
static_assert(PackCodeGroupIsExact<1>() && PackCodeGroupIsExact<2>() && PackCodeGroupIsExact<4>());

template <class S, int GrayBits, int AlphaBits, bool CopyEqual>
void PackBlock(const uint8_t *bgra, uint8_t *packed, const GrayConstants<S> &c) {
    using V = typename S::V;
    constexpr int kBits = GrayBits + AlphaBits;
    V gray{}, alpha{};
    if constexpr (GrayBits != 0) gray = GrayBlock<S, CopyEqual>(bgra, c);
    if constexpr (AlphaBits != 0) alpha = AlphaBlock<S>(bgra);
    if constexpr (kBits == 16) {
        V first = S::Lo8(gray, alpha), second = S::Hi8(gray, alpha);
        S::Order(first, second);
        S::Store(packed, first);
        S::Store(packed + S::kBytes, second);
        return;
    } else {
        // Each pixel's code in its own byte: the top bits of gray, then of alpha.
        V code = S::Zero();
        if constexpr (GrayBits != 0)
            code = S::And(S::template Shr16<8 - kBits>(gray),
                          S::Set8(uint8_t(((1u << GrayBits) - 1) << AlphaBits)));
        if constexpr (AlphaBits != 0)
            code = S::Or(code, S::And(S::template Shr16<8 - AlphaBits>(alpha),
                                      S::Set8(uint8_t((1u << AlphaBits) - 1))));
        if constexpr (kBits == 8) {
            S::Store(packed, code);
        } else {
            constexpr int kCodes = 8 / kBits;
            uint8_t codes[S::kBytes];
            S::Store(codes, code);
            for (uint32_t i = 0; i < S::kBytes / kCodes; ++i) {
                uint64_t group = 0;
                std::memcpy(&group, codes + i * kCodes, kCodes);
                packed[i] = PackCodeGroup<kBits>(group);
            }
        }
    }
}

template <class S, int GrayBits, int AlphaBits, bool CopyEqual>
void PackRow(const uint8_t *pixels, uint8_t *packed, uint32_t width, const Luminance &luminance) {
    constexpr uint32_t kBlock = kBlockPixels<S>, kBits = GrayBits + AlphaBits;
    const GrayConstants<S> c(luminance);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock)
        PackBlock<S, GrayBits, AlphaBits, CopyEqual>(pixels + 4 * size_t(x),
                                                     packed + size_t(x) * kBits / 8, c);
    if (x == width) return;
    uint8_t in[4 * kBlock] = {}, out[kBlock * kBits / 8];
    std::memcpy(in, pixels + 4 * size_t(x), 4 * size_t(width - x));
    PackBlock<S, GrayBits, AlphaBits, CopyEqual>(in, out, c);
    std::memcpy(packed + size_t(x) * kBits / 8, out, (size_t(width - x) * kBits + 7) / 8);
}

template <class S>
void GrayRow(const Luminance &luminance, const uint8_t *bgra, uint8_t *gray, uint32_t count) {
    constexpr uint32_t kBlock = kBlockPixels<S>;
    const GrayConstants<S> c(luminance);
    uint32_t x = 0;
    for (; x + kBlock <= count; x += kBlock)
        S::Store(gray + x, GrayBlock<S, false>(bgra + 4 * size_t(x), c));
    if (x == count) return;
    uint8_t in[4 * kBlock] = {}, out[kBlock];
    std::memcpy(in, bgra + 4 * size_t(x), 4 * size_t(count - x));
    S::Store(out, GrayBlock<S, false>(in, c));
    std::memcpy(gray + x, out, count - x);
}

// Unpacking of the formats of whole bytes per field: one source vector of G8
// or A8 gray bytes, or of AG8 or G16 16-bit words, widened by unpacks.
template <class S, int GrayBits, int AlphaBits> struct Unpack {
    using V = typename S::V;
    static constexpr uint32_t kSourceBytes = (GrayBits + AlphaBits) / 8;
    static constexpr uint32_t kPixels = S::kBytes / kSourceBytes;
    static constexpr uint32_t kOutBytes = kPixels * (GrayBits == 16 ? 8 : 4);

    static void Block(const uint8_t *packed, uint8_t *pixels) {
        if constexpr (GrayBits == 16) {
            const V s = S::Spread(S::Load(packed)), full = S::Set32(-1);
            Store2(pixels, S::Lo32(S::Lo16(s, s), S::Lo16(s, full)),
                   S::Hi32(S::Lo16(s, s), S::Lo16(s, full)));
            Store2(pixels + 2 * S::kBytes, S::Lo32(S::Hi16(s, s), S::Hi16(s, full)),
                   S::Hi32(S::Hi16(s, s), S::Hi16(s, full)));
        } else if constexpr (kSourceBytes == 2) {
            // Gray byte then alpha byte: gray doubled into the low word, the pair as the high.
            const V w = S::Load(packed);
            const V gg = S::Or(S::And(w, S::Set16(0xFF)), S::template Shl16<8>(w));
            Store2(pixels, S::Lo16(gg, w), S::Hi16(gg, w));
        } else {
            const V g = S::Spread(S::Load(packed));
            const V a = GrayBits ? S::Set8(0xFF) : g;
            const V ggLo = S::Lo8(g, g), gaLo = S::Lo8(g, a);
            const V ggHi = S::Hi8(g, g), gaHi = S::Hi8(g, a);
            Store2(pixels, S::Lo16(ggLo, gaLo), S::Hi16(ggLo, gaLo));
            Store2(pixels + 2 * S::kBytes, S::Lo16(ggHi, gaHi), S::Hi16(ggHi, gaHi));
        }
    }
    static void Store2(uint8_t *out, V first, V second) {
        S::Order(first, second);
        S::Store(out, first);
        S::Store(out + S::kBytes, second);
    }

    static void Row(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
        uint32_t x = 0;
        for (; x + kPixels <= width; x += kPixels)
            Block(packed + size_t(x) * kSourceBytes, pixels + size_t(x) * (kOutBytes / kPixels));
        if (x == width) return;
        uint8_t in[S::kBytes] = {}, out[kOutBytes];
        std::memcpy(in, packed + size_t(x) * kSourceBytes, size_t(width - x) * kSourceBytes);
        Block(in, out);
        std::memcpy(pixels + size_t(x) * (kOutBytes / kPixels), out,
                    size_t(width - x) * (kOutBytes / kPixels));
    }
};

template <class S, size_t I> constexpr UnpackRowFn UnpackerAt() {
    constexpr FormatInfo f = kCatalogue[I];
    if constexpr (f.grayBits % 8 == 0 && f.alphaBits % 8 == 0)
        return &Unpack<S, f.grayBits, f.alphaBits>::Row;
    else
        return nullptr;
}
template <class S, size_t I> constexpr PackRowFn PackerAt() {
    constexpr FormatInfo f = kCatalogue[I];
    if constexpr (f.encodable)
        return &PackRow<S, f.grayBits, f.alphaBits, f.CopiesEqualChannels()>;
    else
        return nullptr;
}
template <class S, size_t... I> constexpr KernelSet MakeKernelSet(std::index_sequence<I...>) {
    return KernelSet{{UnpackerAt<S, I>()...}, {PackerAt<S, I>()...}, &GrayRow<S>};
}
template <class S> constexpr KernelSet MakeKernelSet() {
    return MakeKernelSet<S>(std::make_index_sequence<kFormatCount>{});
}

} // namespace
} // namespace grayscale::codec
