// Every encodable format encoded and decoded again through the DLL, against
// the naive codec: the packed bytes, then the widened codes.
#include "../shared/codec_identity.h"
#include "../shared/codec_reference.h"
#include "plugin_fixture.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using refhost::Texture;
using namespace grayscale::codec;

TEST_F(PluginTest, CodecRoundTripOfEveryFormat) {
    const uint32_t codec = Register();
    // Cube faces of odd sizes over four levels, random pixels.
    auto source = Texture::MakeSource(Channel8, WithAlpha, 1, 13, 7, 6, 4, 0, refhost::Bgra8Bytes);
    uint32_t state = 12345;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 6; ++j) {
            TextureLevel *l = source->Level(i, j);
            auto *px = static_cast<uint8_t *>(l->data);
            for (size_t k = 0; k < refhost::Bgra8Bytes(*l); ++k) px[k] = uint8_t((state = state * 1103515245u + 12345u) >> 16);
        }
    Texture &src = host.AddSource(std::move(source));
    const CompressParams weights = {CompressParamsSize, 0, 0.3086f, 0.6094f, 0.0820f};

    for (size_t e = 0; e < kEncodableCount; ++e) {
        const FormatInfo &f = *EncodableAt(e);
        Texture &packed = host.NewTexture();
        CompressParams params = weights;
        params.dwFourCC = f.fourCC;
        CompressOptions options{&params, nullptr};
        ASSERT_EQ(host.Compress(plugin, codec, src, packed, &options), ResultOk) << f.name;
        packed.set.levelCount = 4;
        Texture &decoded = host.NewTexture();
        ASSERT_EQ(host.Decompress(plugin, 0, packed, decoded), ResultOk) << f.name;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 6; ++j) {
                const TextureLevel &in = *src.Level(i, j);
                const auto *pixels = static_cast<const uint8_t *>(in.data);
                const auto *bytes = static_cast<const uint8_t *>(packed.Level(i, j)->data);
                const auto *out = static_cast<const uint8_t *>(decoded.Level(i, j)->data);
                size_t stride = codec_test::RefStride(f, in.width);
                ASSERT_EQ(packed.ByteSize(packed.Level(i, j)), stride * in.height);
                for (uint32_t y = 0; y < in.height; ++y) {
                    std::vector<uint8_t> want = codec_test::RefEncodeRow(f, pixels + 4 * size_t(y) * in.width, in.width, params);
                    ASSERT_EQ(std::vector<uint8_t>(bytes + y * stride, bytes + (y + 1) * stride), want)
                        << f.name << " level " << i << " face " << j << " row " << y;
                    for (uint32_t x = 0; x < in.width; ++x) {
                        codec_test::RefPixel p = codec_test::RefDecodePixel(f, want.data(), x);
                        const uint8_t *o = out + 4 * (size_t(y) * in.width + x);
                        ASSERT_EQ((std::vector<uint32_t>{o[0], o[1], o[2], o[3]}),
                                  (std::vector<uint32_t>{p.b, p.g, p.r, p.a}))
                            << f.name << " level " << i << " face " << j << " pixel " << x << "," << y;
                    }
                }
            }
    }
    EXPECT_TRUE(host.GuardsIntact());
}

namespace {
// The large deterministic image of the identity digests, as a one-level source.
Texture &IdentitySource(refhost::ReferenceHost &host) {
    const std::vector<uint8_t> image = codec_test::IdentityImage();
    auto source = Texture::MakeSource(Channel8, WithAlpha, 0, codec_test::kIdentityWidth,
                                      codec_test::kIdentityHeight, 1, 1, 0, refhost::Bgra8Bytes);
    std::memcpy(source->Level(0, 0)->data, image.data(), image.size());
    host.recordCalls = false;
    return host.AddSource(std::move(source));
}
} // namespace

// The DLL's 32-bit SSE2 arithmetic gives byte for byte what the native build
// gives, also when the host has set the x87 unit to single precision and
// rounding toward zero.
TEST_F(PluginTest, CodecOutputIdenticalToTheNativeBuild) {
    const uint32_t codec = Register();
    Texture &src = IdentitySource(host);
    auto encodeAll = [&](const char *when) {
        for (const codec_test::IdentityWeights &w : codec_test::kIdentityCases)
            for (size_t e = 0; e < kEncodableCount; ++e) {
                const FormatInfo &f = *EncodableAt(e);
                Texture &dst = host.NewTexture();
                CompressParams params = {CompressParamsSize, f.fourCC, w.red, w.green, w.blue};
                CompressOptions options{&params, nullptr};
                ASSERT_EQ(host.Compress(plugin, codec, src, dst, &options), ResultOk);
                const TextureLevel *l = dst.Level(0, 0);
                EXPECT_EQ(codec_test::Fnv1a(static_cast<const uint8_t *>(l->data), dst.ByteSize(l)),
                          w.digests[e])
                    << f.name << " weights " << w.red << " " << w.green << " " << w.blue << when;
            }
    };
    encodeAll("");
    // Precision control 24 bits (bits 8-9 clear), rounding toward zero (bits 10-11 set).
    uint16_t saved = 0;
    asm volatile("fnstcw %0" : "=m"(saved));
    const uint16_t hostile = uint16_t((saved & ~0x0F00) | 0x0C00);
    asm volatile("fldcw %0" : : "m"(hostile));
    encodeAll(", x87 at 24 bits, chopping");
    asm volatile("fldcw %0" : : "m"(saved));
    EXPECT_TRUE(host.GuardsIntact());
}

// A host that unmasks the SSE traps for invalid operations, division by zero
// and overflow, rounds toward zero and flushes denormals gets the same bytes,
// no trap even for NaN, infinite and all-zero weights, and its own MXCSR back.
TEST_F(PluginTest, CodecIgnoresAndRestoresTheHostsSseEnvironment) {
    const uint32_t codec = Register();
    Texture &src = IdentitySource(host);

    const unsigned saved = _mm_getcsr();
    // Exception masks: invalid (bit 7), divide-by-zero (9), overflow (10) cleared;
    // rounding toward zero (bits 13-14 set); flush-to-zero (15) and denormals-are-zero (6).
    const unsigned hostile = (0x1F80u & ~((1u << 7) | (1u << 9) | (1u << 10))) | 0x6000u |
                             (1u << 15) | (1u << 6);
    auto encode = [&](uint32_t fourCC, float r, float g, float b) {
        Texture &dst = host.NewTexture();
        CompressParams params = {CompressParamsSize, fourCC, r, g, b};
        CompressOptions options{&params, nullptr};
        _mm_setcsr(hostile);
        int32_t result = host.Compress(plugin, codec, src, dst, &options);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after, hostile);
        EXPECT_EQ(result, ResultOk);
        const TextureLevel *l = dst.Level(0, 0);
        return codec_test::Fnv1a(static_cast<const uint8_t *>(l->data), dst.ByteSize(l));
    };
    for (const codec_test::IdentityWeights &w : codec_test::kIdentityCases)
        for (size_t e = 0; e < kEncodableCount; ++e)
            EXPECT_EQ(encode(EncodableAt(e)->fourCC, w.red, w.green, w.blue), w.digests[e])
                << EncodableAt(e)->name;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float weight : {inf, -inf, nan, 0.0f, 3e38f})
        encode(KX_FOURCC('G', '4', ' ', ' '), weight, weight, 0.0f);
    EXPECT_TRUE(host.GuardsIntact());
}

// A host service may change MXCSR (a progress bar's window code, say); the
// rows encoded after it do not see the change. Here the progress callback
// switches to rounding toward zero, under which the weights below give 99
// instead of 100 for every pixel.
TEST_F(PluginTest, WhatAHostServiceLeavesInMxcsrDoesNotReachTheRowsAfterIt) {
    const uint32_t codec = Register();
    const uint32_t width = 40, height = 4; // a whole SIMD block and a tail per row
    auto source = Texture::MakeSource(Channel8, Opaque, 0, width, height, 1, 1, 0, refhost::Bgra8Bytes);
    auto *px = static_cast<uint8_t *>(source->Level(0, 0)->data);
    for (uint32_t k = 0; k < width * height; ++k) {
        const uint8_t pixel[4] = {101, 100, 100, 255};
        std::memcpy(px + 4 * k, pixel, 4);
    }
    Texture &src = host.AddSource(std::move(source));
    Texture &dst = host.NewTexture();
    CompressParams params = {CompressParamsSize, KX_FOURCC('G', '8', ' ', ' '), 0.5f, 0.5f, -1e-30f};
    CompressOptions options{&params, nullptr};
    host.onProgress = [](float, int32_t, int32_t) { _mm_setcsr(_mm_getcsr() | 0x6000u); };
    const unsigned saved = _mm_getcsr();
    const int32_t result = host.Compress(plugin, codec, src, dst, &options);
    _mm_setcsr(saved);
    host.onProgress = nullptr;

    ASSERT_EQ(result, ResultOk);
    const auto *gray = static_cast<const uint8_t *>(dst.Level(0, 0)->data);
    EXPECT_EQ(std::count(gray, gray + width * height, 100), width * height);
}
