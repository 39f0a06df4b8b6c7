// The SIMD row kernels, written once over the operations of a vector type S
// (the vec_*.h beside this file) and included by one translation unit per type.
// A block is four vectors of Bgra8 pixels; a row is whole blocks, then its
// last pixels copied into a zeroed block, which also makes the bits after the
// row's last pixel 0 (a zero pixel has gray 0 under any weights, and alpha 0).
// Why the gray values are exact: docs/luminance.md.
#pragma once

#include "codec/catalogue.h"
#include "codec/luminance.h"
#include "codec/simd/kernel_set.h"
#include "codec/simd/vec_sse2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The per-block helpers are always inlined into the row loops: vectors then
// stay in registers and never cross a call (nor a stack aligned to only 4 bytes).
#define GS_SIMD_INLINE __attribute__((always_inline)) inline

namespace grayscale::codec {
namespace { // internal linkage on purpose: see kernel_set.h

template <class S> constexpr uint32_t kBlockPixels = S::kBytes;

// Copies n <= Max bytes (Max a power of two) in pieces of fixed sizes, which
// the compiler copies inline: a call of the C runtime's memcpy costs a short
// row more than its kernel does.
template <size_t Max> GS_SIMD_INLINE void CopyShort(uint8_t *to, const uint8_t *from, size_t n) {
    static_assert(Max != 0 && (Max & (Max - 1)) == 0);
    if (n & Max) {
        std::memcpy(to, from, Max);
        to += Max;
        from += Max;
    }
    if constexpr (Max > 1) CopyShort<Max / 2>(to, from, n);
}

// Computed here, not sunk to its use with its operands kept alive (32-bit registers are few).
template <class V> GS_SIMD_INLINE void ComputeHere(V &v) { __asm__("" : "+x"(v)); }

template <class S> struct GrayConstants {
    using V = typename S::V;
    GrayConstants(const Luminance &l, bool copyEqual)
        : GrayConstants(l, S::ScaleOf(l.Fixed()),
                        copyEqual ? S::ScaleOf(l.Fixed()).copySlack : S::ScaleOf(l.Fixed()).slack) {
    }
    GrayConstants(const Luminance &l, const FixedScale &scale, int32_t slackValue)
        : weights(S::MakeWeights(scale.multipliers)),
          slack(S::Set32(slackValue < 0 ? 0 : slackValue)),
          allOpen(S::Set32(slackValue < 0 ? -1 : 0)),
          fineHigh(S::Set64(l.Fixed().fine.multipliers[0])),
          fineLow(S::Set64(l.Fixed().fine.multipliers[1])), residual(S::Set64(l.Fixed().residual)),
          dotResidual{S::Set32(int32_t(l.Fixed().dotResidual[0])),
                      S::Set32(int32_t(l.Fixed().dotResidual[1]))},
          residualDecides(l.Fixed().residualDecides),
          residualFromStart(residualDecides && l.Fixed().nearMultiples && slackValue > 0),
          exact{l.Fixed().red, l.Fixed().green, l.Fixed().blue, l.Fixed().sum} {
        // Opaque from here on: the loops take these from memory, not rebuilt in registers.
        __asm__("" : "+m"(*this));
    }
    typename S::Weights weights;
    V slack, allOpen;
    V openAbove = S::Set32((1 << S::kFractionBits) - 1); // see EstimateGray
    V fineHigh, fineLow, residual, dotResidual[2];
    bool residualDecides, residualFromStart;
    double exact[4]; // red, green, blue, sum
};

// Y of each pixel of one vector as 32-bit lanes, and the spread of the
// estimate's ends (docs/luminance.md 3).
template <class S>
GS_SIMD_INLINE typename S::V EstimateGray(typename S::V px, const GrayConstants<S> &c,
                                          typename S::V &spread) {
    const auto e = S::Estimate(px, c.weights);
    const auto above = S::Add32(e, c.slack);
    spread = S::Xor(above, S::Sub32(e, c.slack));
    return S::template Sar32<S::kFractionBits>(above);
}
template <class S>
GS_SIMD_INLINE typename S::V OpenLanes(typename S::V spread, const GrayConstants<S> &c) {
    return S::Gt32(spread, c.openAbove);
}
// The spreads of a block gathered, from the first on: open lanes (S::Gt32 at
// the end) or, where the vector type has a signed 32-bit maximum, the widest
// spread.
template <class S>
GS_SIMD_INLINE typename S::V Gather(typename S::V gathered, typename S::V spread, bool first,
                                    const GrayConstants<S> &c) {
    if constexpr (S::kHasMax32)
        return first ? spread : S::Max32(gathered, spread);
    else
        return first ? OpenLanes<S>(spread, c) : S::Or(gathered, OpenLanes<S>(spread, c));
}

// Y from an estimate E at k = 23 or 22 and its residual, scaled(off) giving d
// (docs/luminance.md 5).
template <class S, int K, class Scaled>
GS_SIMD_INLINE typename S::V NearestDecided(typename S::V e, const Scaled &scaled) {
    using V = typename S::V;
    const V n = S::template Sar32<K>(S::Add32(e, S::Set32(1 << (K - 1))));
    const V off = S::Min32(S::Max32(S::Sub32(e, S::template Shl32<K>(n)), S::Set32(-(1 << 15))),
                           S::Set32(1 << 15));
    return S::Add32(n, S::Gt32(S::Set32(-384), scaled(off))); // n - 1 where L is below n
}

// Y of any pixel by the residual: the path's own estimate and byte dot
// products, or the fine estimate and 16-bit multiplies of the unpacked channels.
template <class S>
GS_SIMD_INLINE typename S::V ResidualGray(typename S::V px, const GrayConstants<S> &c) {
    using V = typename S::V;
    if constexpr (S::kHasDot) {
        return NearestDecided<S, S::kFractionBits>(S::Estimate(px, c.weights), [&](V off) {
            const V high = S::DotAdd(S::template Shl32<7>(off), px, c.dotResidual[1]);
            return S::DotAdd(S::template Shl32<8>(high), px, c.dotResidual[0]);
        });
    } else {
        const V lo = S::Lo8(px, S::Zero()), hi = S::Hi8(px, S::Zero());
        auto sums = [&](V m) { return S::PairSums(S::Madd16(lo, m), S::Madd16(hi, m)); };
        const V e = S::Add32(S::template Shl32<14>(sums(c.fineHigh)), sums(c.fineLow));
        return NearestDecided<S, 23>(
            e, [&](V off) { return S::Add32(S::template Shl32<15>(off), sums(c.residual)); });
    }
}

// The pixels whose Y the estimate left open: an equal-channel copy where the
// format has it, the residual or the double formula for the rest.
template <class S> GS_SIMD_INLINE typename S::V EqualChannels(typename S::V px) {
    const auto low16 = S::Set32(0xFFFF);
    return S::Eq32(S::And(S::Eq8(px, S::template Shr32<8>(px)), low16), low16);
}
template <class S> GS_SIMD_INLINE typename S::V RedOf(typename S::V px) {
    return S::And(S::template Shr32<16>(px), S::Set32(0xFF));
}
template <class S, bool CopyEqual>
GS_SIMD_INLINE typename S::V Resolve(typename S::V px, typename S::V y, typename S::V open,
                                     const GrayConstants<S> &c) {
    if constexpr (CopyEqual) {
        const auto equal = EqualChannels<S>(px);
        y = S::Select(equal, RedOf<S>(px), y);
        open = S::AndNot(equal, open);
    }
    // The residual costs less than a mispredicted branch; the double formula more.
    if (c.residualDecides) return S::Select(open, ResidualGray<S>(px, c), y);
    return S::Lanes32(open) ? S::Select(open, S::ExactGray(px, c.exact), y) : y;
}

// Four vectors of 32-bit values in 0..255 (or a little above) into bytes, in order.
template <class S>
GS_SIMD_INLINE typename S::V PackBytes(typename S::V a, typename S::V b, typename S::V c,
                                       typename S::V d) {
    return S::WordsToBytes(S::Packs32(a, b), S::Packs32(c, d));
}

// A block with an open pixel, once more with every vector resolved.
template <class S, bool CopyEqual>
__attribute__((noinline)) void ResolveBlock(const uint8_t *bgra, const GrayConstants<S> &c,
                                            uint8_t *gray) {
    typename S::V y[4];
    for (int j = 0; j < 4; ++j) {
        const auto px = S::Load(bgra + j * S::kBytes);
        typename S::V spread;
        y[j] = EstimateGray<S>(px, c, spread);
        y[j] = Resolve<S, CopyEqual>(px, y[j], S::Or(OpenLanes<S>(spread, c), c.allOpen), c);
    }
    S::Store(gray, PackBytes<S>(y[0], y[1], y[2], y[3]));
}

// The gray bytes of one block, in pixel order; a block with an open pixel is
// done again and counted, or the residual decides throughout (docs/luminance.md 3, 5).
// Each pair of vectors is packed at once: the 32-bit build has eight registers.
template <class S, bool CopyEqual, bool Throughout>
GS_SIMD_INLINE typename S::V GrayBlock(const uint8_t *bgra, const GrayConstants<S> &c,
                                       uint32_t &doneAgain) {
    using V = typename S::V;
    if constexpr (Throughout) {
        V y[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const V px = S::Load(bgra + j * S::kBytes);
            y[j] = ResidualGray<S>(px, c);
            if constexpr (CopyEqual) y[j] = S::Select(EqualChannels<S>(px), RedOf<S>(px), y[j]);
        }
        return PackBytes<S>(y[0], y[1], y[2], y[3]);
    }
    V words[2], gathered{};
#pragma GCC unroll 2
    for (int j = 0; j < 2; ++j) {
        V spread;
        const V first = EstimateGray<S>(S::Load(bgra + 2 * j * S::kBytes), c, spread);
        gathered = Gather<S>(gathered, spread, j == 0, c);
        ComputeHere(gathered);
        const V second = EstimateGray<S>(S::Load(bgra + (2 * j + 1) * S::kBytes), c, spread);
        gathered = Gather<S>(gathered, spread, false, c);
        ComputeHere(gathered);
        words[j] = S::Packs32(first, second);
    }
    const V open = S::Or(S::kHasMax32 ? OpenLanes<S>(gathered, c) : gathered, c.allOpen);
    if (__builtin_expect(S::Lanes32(open) == 0, 1)) return S::WordsToBytes(words[0], words[1]);
    ++doneAgain;
    uint8_t gray[S::kBytes];
    ResolveBlock<S, CopyEqual>(bgra, c, gray);
    return S::Load(gray);
}
template <class S> GS_SIMD_INLINE typename S::V AlphaBlock(const uint8_t *bgra) {
    typename S::V a[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) a[j] = S::template Shr32<24>(S::Load(bgra + j * S::kBytes));
    return PackBytes<S>(a[0], a[1], a[2], a[3]);
}

// Codes of 2 or 4 bits, one per byte, into bytes of 4 or 2 codes each, the
// first in the top bits (S::MergeFields leaves each packed byte in the low byte
// of a 16- or 32-bit lane), gathered by in-lane packs.
template <class S, int Bits> GS_SIMD_INLINE void PackCodes(typename S::V code, uint8_t *packed) {
    static_assert(Bits == 2 || Bits == 4);
    typename S::V v = S::template MergeFields<Bits>(code);
    if constexpr (Bits == 2) v = S::Packs32(v, v);
    S::template StorePacked<S::kBytes * Bits / 8>(packed, S::Packus16(v, v));
}

template <class S, int GrayBits, int AlphaBits, bool CopyEqual, bool Throughout>
GS_SIMD_INLINE void PackBlock(const uint8_t *bgra, uint8_t *packed, const GrayConstants<S> &c,
                              uint32_t &doneAgain) {
    using V = typename S::V;
    constexpr int kBits = GrayBits + AlphaBits;
    V gray{}, alpha{};
    if constexpr (GrayBits != 0) gray = GrayBlock<S, CopyEqual, Throughout>(bgra, c, doneAgain);
    if constexpr (AlphaBits != 0) alpha = AlphaBlock<S>(bgra);
    if constexpr (kBits == 16) {
        V first = S::Lo8(gray, alpha), second = S::Hi8(gray, alpha);
        S::Order(first, second);
        S::Store(packed, first);
        S::Store(packed + S::kBytes, second);
        return;
    } else if constexpr (kBits == 1) {
        // The one bit is the top bit of gray or alpha; each byte's first pixel
        // must end up in its top bit, so the bytes are reversed in groups of 8.
        const auto bits = S::TopBits8(S::ReverseBytesInQwords(GrayBits ? gray : alpha));
        std::memcpy(packed, &bits, S::kBytes / 8);
    } else {
        // Each pixel's code in its own byte: the top bits of gray, then of alpha.
        V code = S::Zero();
        if constexpr (GrayBits != 0)
            code = S::And(S::template Shr16<8 - kBits>(gray),
                          S::Set8(uint8_t(((1u << GrayBits) - 1) << AlphaBits)));
        if constexpr (AlphaBits != 0)
            code = S::Or(code, S::And(S::template Shr16<8 - AlphaBits>(alpha),
                                      S::Set8(uint8_t((1u << AlphaBits) - 1))));
        if constexpr (kBits == 8)
            S::Store(packed, code);
        else
            PackCodes<S, kBits>(code, packed);
    }
}

// Rows of at least this many pixel bytes belong to levels larger than the
// caches, where loads that straddle cache lines cost the widest path a third
// of its speed.
constexpr size_t kAlignedRowBytes = 16 * 1024;

// The pixels of such a row before the first at a multiple of the vector size,
// where they fill whole bytes of the packed row (kBits per pixel); else none.
template <class S, uint32_t kBits> uint32_t LeadPixels(const uint8_t *pixels, uint32_t count) {
    const size_t misaligned = reinterpret_cast<uintptr_t>(pixels) % S::kBytes;
    const uint32_t lead = uint32_t((S::kBytes - misaligned) % S::kBytes / 4);
    if (4 * size_t(count) < kAlignedRowBytes || misaligned % 4 != 0 || lead * kBits % 8 != 0)
        return 0;
    return lead;
}

// Calls block(x, throughout) for the whole blocks of a row and part(x, n) for
// the n pixels at x before (see LeadPixels) and after them, fewer than a
// block; when the residual takes over throughout: docs/luminance.md 5.
template <class S, uint32_t kBits, class Block, class Part>
GS_SIMD_INLINE void ForBlocks(const uint8_t *pixels, uint32_t count, const GrayConstants<S> &c,
                              const uint32_t &doneAgain, const Block &block, const Part &part) {
    constexpr uint32_t kBlock = kBlockPixels<S>;
    const uint32_t lead = LeadPixels<S, kBits>(pixels, count);
    if (lead != 0) part(0, lead);
    uint32_t x = lead;
    for (; x + kBlock <= count; x += kBlock) {
        if (c.residualFromStart ||
            (c.residualDecides && 4 * doneAgain > (x - lead) / kBlock + 4))
            break;
        block(x, std::false_type{});
    }
    for (; x + kBlock <= count; x += kBlock) block(x, std::true_type{});
    if (x != count) part(x, count - x);
}

// One row, with the constants its level set up.
template <class S, int GrayBits, int AlphaBits, bool CopyEqual>
GS_SIMD_INLINE void PackRowWith(const uint8_t *pixels, uint8_t *packed, uint32_t width,
                                const GrayConstants<S> &c) {
    constexpr uint32_t kBits = GrayBits + AlphaBits;
    uint32_t doneAgain = 0;
    ForBlocks<S, kBits>(
        pixels, width, c, doneAgain,
        [&](uint32_t x, auto throughout) {
            PackBlock<S, GrayBits, AlphaBits, CopyEqual, throughout>(
                pixels + 4 * size_t(x), packed + size_t(x) * kBits / 8, c, doneAgain);
        },
        [&](uint32_t x, uint32_t n) {
            uint8_t in[4 * kBlockPixels<S>] = {}, out[kBlockPixels<S> * kBits / 8];
            CopyShort<sizeof in>(in, pixels + 4 * size_t(x), 4 * size_t(n));
            PackBlock<S, GrayBits, AlphaBits, CopyEqual, false>(in, out, c, doneAgain);
            CopyShort<sizeof out>(packed + size_t(x) * kBits / 8, out,
                                  (size_t(n) * kBits + 7) / 8);
        });
}

// The constants are set up once per level: for small textures that set-up
// costs as much as a row's pixels. Narrow rows go by runs that fill a block.
template <class S, int GrayBits, int AlphaBits, bool CopyEqual>
__attribute__((noinline)) void PackLevel(const PackLevelJob &job) {
    const GrayConstants<S> c(*job.luminance, CopyEqual);
    ForEachRun(job, RowsPerRun<GrayBits + AlphaBits>(job, kBlockPixels<S>),
               [&](const uint8_t *pixels, uint8_t *packed, uint32_t width) {
                   PackRowWith<S, GrayBits, AlphaBits, CopyEqual>(pixels, packed, width, c);
               });
}

template <class S>
__attribute__((noinline)) void GrayRow(const Luminance &luminance, const uint8_t *bgra,
                                       uint8_t *gray, uint32_t count) {
    const GrayConstants<S> c(luminance, false);
    uint32_t doneAgain = 0;
    ForBlocks<S, 8>(
        bgra, count, c, doneAgain,
        [&](uint32_t x, auto throughout) {
            S::Store(gray + x, GrayBlock<S, false, throughout>(bgra + 4 * size_t(x), c, doneAgain));
        },
        [&](uint32_t x, uint32_t n) {
            uint8_t in[4 * kBlockPixels<S>] = {}, out[kBlockPixels<S>];
            CopyShort<sizeof in>(in, bgra + 4 * size_t(x), 4 * size_t(n));
            S::Store(out, GrayBlock<S, false, false>(in, c, doneAgain));
            CopyShort<sizeof out>(gray + x, out, n);
        });
}

// Unpacking of the formats of 4, 8 or 16 bits per pixel: one source vector per
// block, split into one code per byte, fields widened by repeating their bits,
// then into pixels by unpacks.
template <class S, int GrayBits, int AlphaBits, bool Stream> struct Unpack {
    using V = typename S::V;
    static constexpr uint32_t kBits = GrayBits + AlphaBits;
    static constexpr uint32_t kPixels = S::kBytes * 8 / kBits;
    static constexpr uint32_t kPixelBytes = GrayBits == 16 ? 8 : 4;

    // Fields of Bits bits, one below 2^Bits in each byte, widened to 8 bits.
    template <int Bits> GS_SIMD_INLINE static V Widen(V v) {
        if constexpr (Bits < 8)
            return Widen<2 * Bits>(S::Or(v, S::template Shl16<Bits>(v)));
        else
            return v;
    }
    GS_SIMD_INLINE static void Store(uint8_t *out, V v) {
        if constexpr (Stream)
            S::StorePastCache(out, v);
        else
            S::Store(out, v);
    }
    GS_SIMD_INLINE static void Store2(uint8_t *out, V first, V second) {
        S::Order(first, second);
        Store(out, first);
        Store(out + S::kBytes, second);
    }
    // One vector of gray bytes and one of alpha bytes into Bgra8 pixels.
    GS_SIMD_INLINE static void Expand(V g, V a, uint8_t *out) {
        g = S::Spread(g);
        a = S::Spread(a);
        const V ggLo = S::Lo8(g, g), gaLo = S::Lo8(g, a), ggHi = S::Hi8(g, g), gaHi = S::Hi8(g, a);
        Store2(out, S::Lo16(ggLo, gaLo), S::Hi16(ggLo, gaLo));
        Store2(out + 2 * S::kBytes, S::Lo16(ggHi, gaHi), S::Hi16(ggHi, gaHi));
    }
    // One code per byte into Bgra8 pixels: gray-only fields get opaque alpha,
    // alpha-only fields go into all four channels.
    GS_SIMD_INLINE static void Codes(V code, uint8_t *out) {
        if constexpr (GrayBits != 0 && AlphaBits != 0) {
            Expand(Widen<GrayBits>(
                       S::And(S::template Shr16<AlphaBits>(code), S::Set8((1 << GrayBits) - 1))),
                   Widen<AlphaBits>(S::And(code, S::Set8((1 << AlphaBits) - 1))), out);
        } else {
            const V v = Widen<kBits>(code);
            Expand(v, GrayBits ? S::Set8(0xFF) : v, out);
        }
    }

    GS_SIMD_INLINE static void Block(const uint8_t *packed, uint8_t *pixels) {
        const V in = S::Load(packed);
        if constexpr (GrayBits == 16) {
            const V s = S::Spread(in), full = S::Set32(-1);
            Store2(pixels, S::Lo32(S::Lo16(s, s), S::Lo16(s, full)),
                   S::Hi32(S::Lo16(s, s), S::Lo16(s, full)));
            Store2(pixels + 2 * S::kBytes, S::Lo32(S::Hi16(s, s), S::Hi16(s, full)),
                   S::Hi32(S::Hi16(s, s), S::Hi16(s, full)));
        } else if constexpr (kBits == 16) {
            // Gray byte then alpha byte: gray doubled into the low word, the pair as the high.
            const V gg = S::Or(S::And(in, S::Set16(0xFF)), S::template Shl16<8>(in));
            Store2(pixels, S::Lo16(gg, in), S::Hi16(gg, in));
        } else if constexpr (kBits == 8) {
            Codes(in, pixels);
        } else {
            // Two pixels per byte, the first in the high nibble.
            const V high = S::And(S::template Shr16<4>(in), S::Set8(0x0F)),
                    low = S::And(in, S::Set8(0x0F));
            V first = S::Lo8(high, low), second = S::Hi8(high, low);
            S::Order(first, second);
            Codes(first, pixels);
            Codes(second, pixels + 4 * S::kBytes);
        }
    }

    static void Row(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
        uint32_t x = 0;
        for (; x + kPixels <= width; x += kPixels)
            Block(packed + size_t(x) * kBits / 8, pixels + size_t(x) * kPixelBytes);
        if (x == width) return;
        uint8_t in[S::kBytes] = {}, out[kPixels * kPixelBytes];
        const size_t rest = width - x;
        CopyShort<sizeof in>(in, packed + size_t(x) * kBits / 8, (rest * kBits + 7) / 8);
        Block(in, out);
        CopyShort<sizeof out>(pixels + size_t(x) * kPixelBytes, out, rest * kPixelBytes);
    }
};

template <class S, int GrayBits, int AlphaBits>
__attribute__((noinline)) void UnpackRow(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
    using Cached = Unpack<S, GrayBits, AlphaBits, false>;
    using Streamed = Unpack<S, GrayBits, AlphaBits, true>;
    constexpr uint32_t kBits = Cached::kBits, kPixelBytes = Cached::kPixelBytes;
    // The pixels before the first vector-aligned one go the usual way; there
    // must be a whole number of them, starting a whole source byte.
    const size_t misaligned = reinterpret_cast<uintptr_t>(pixels) % S::kBytes;
    const uint32_t lead = uint32_t((S::kBytes - misaligned) % S::kBytes / kPixelBytes);
    if (size_t(width) * kPixelBytes < kStreamedRowBytes || misaligned % kPixelBytes != 0 ||
        lead * kBits % 8 != 0)
        return Cached::Row(packed, pixels, width);
    Cached::Row(packed, pixels, lead);
    uint32_t x = lead;
    for (; x + Cached::kPixels <= width; x += Cached::kPixels)
        Streamed::Block(packed + size_t(x) * kBits / 8, pixels + size_t(x) * kPixelBytes);
    S::FencePastCache();
    Cached::Row(packed + size_t(x) * kBits / 8, pixels + size_t(x) * kPixelBytes, width - x);
}

// The kernels a KernelSet holds. Rows (or runs of rows) narrower than a block
// of a wider vector type go by 16-byte vectors, whose blocks they fill: a
// block built in a buffer makes its loads wait for the stores that filled it,
// which costs more than such a row's pixels. The choice comes before the wider kernel's own entry
// (which realigns the stack for its vectors).
template <class S> struct ByWidth {
    static constexpr bool kNarrowBySse2 = S::kBytes > Sse2::kBytes;
    template <int GrayBits, int AlphaBits, bool CopyEqual>
    static void Level(const PackLevelJob &job) {
        if (kNarrowBySse2 &&
            std::min(job.height, RowsPerRun<GrayBits + AlphaBits>(job, kBlockPixels<S>)) *
                    size_t(job.width) <
                kBlockPixels<S>)
            return PackLevel<Sse2, GrayBits, AlphaBits, CopyEqual>(job);
        PackLevel<S, GrayBits, AlphaBits, CopyEqual>(job);
    }
    static void Gray(const Luminance &luminance, const uint8_t *bgra, uint8_t *gray,
                     uint32_t count) {
        if (kNarrowBySse2 && count < kBlockPixels<S>)
            return GrayRow<Sse2>(luminance, bgra, gray, count);
        GrayRow<S>(luminance, bgra, gray, count);
    }
    template <int GrayBits, int AlphaBits>
    static void Unpack(const uint8_t *packed, uint8_t *pixels, uint32_t width) {
        if (kNarrowBySse2 && width < codec::Unpack<S, GrayBits, AlphaBits, false>::kPixels)
            return UnpackRow<Sse2, GrayBits, AlphaBits>(packed, pixels, width);
        UnpackRow<S, GrayBits, AlphaBits>(packed, pixels, width);
    }
};

template <class S, size_t I> constexpr UnpackRowFn UnpackerAt() {
    constexpr FormatInfo f = kCatalogue[I];
    if constexpr (HasSimdUnpacker(f) && S::kUnpacks)
        return &ByWidth<S>::template Unpack<f.grayBits, f.alphaBits>;
    else
        return nullptr;
}
template <class S, size_t I> constexpr PackLevelFn LevelPackerAt() {
    constexpr FormatInfo f = kCatalogue[I];
    if constexpr (f.encodable)
        return &ByWidth<S>::template Level<f.grayBits, f.alphaBits, f.CopiesEqualChannels()>;
    else
        return nullptr;
}
// A level packer as a row packer: a level of one row.
template <PackLevelFn Level>
void PackOneRow(const uint8_t *pixels, uint8_t *packed, uint32_t width,
                const Luminance &luminance) {
    Level({pixels, packed, width, 1, 0, &luminance, nullptr, nullptr});
}
template <class S, size_t I> constexpr PackRowFn PackerAt() {
    if constexpr (kCatalogue[I].encodable)
        return &PackOneRow<LevelPackerAt<S, I>()>;
    else
        return nullptr;
}
template <class S, size_t... I> constexpr KernelSet MakeKernelSet(std::index_sequence<I...>) {
    return KernelSet{{UnpackerAt<S, I>()...},
                     {PackerAt<S, I>()...},
                     {LevelPackerAt<S, I>()...},
                     &ByWidth<S>::Gray};
}
template <class S> constexpr KernelSet MakeKernelSet() {
    return MakeKernelSet<S>(std::make_index_sequence<kFormatCount>{});
}

} // namespace
} // namespace grayscale::codec

#undef GS_SIMD_INLINE
