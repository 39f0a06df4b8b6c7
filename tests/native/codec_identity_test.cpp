// The encoder's output on a large random image, pinned by digests that the
// 32-bit DLL must reproduce exactly (tests/win32/codec_roundtrip_test.cpp).
#include "../shared/codec_fake_host.h"
#include "../shared/codec_identity.h"
#include "codec/catalogue.h"
#include "codec/codec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace grayscale::codec;

// Packs one fixed image into every encodable format under each weight case and compares a hash of
// the packed bytes with the stored digest. Each round gets a new fake host, so no texture carries
// over, and goes through the host's Compress rather than calling a row kernel. Digests are looked
// up by position, so the order that EncodableAt gives is part of what they pin.
TEST(CodecIdentity, DigestsOfEveryEncodableFormat) {
    const std::vector<uint8_t> image = codec_test::IdentityImage();
    for (const codec_test::IdentityWeights &w : codec_test::kIdentityCases) {
        for (size_t i = 0; i < kEncodableCount; ++i) {
            const FormatInfo &f = *EncodableAt(i);
            codec_test::FakeHost host;
            codec_test::FakeTexture &src = host.NewTexture();
            src.Shape(0, codec_test::kIdentityWidth, codec_test::kIdentityHeight, 1, 1);
            src.set.levelCount = 1;
            std::memcpy(src.Allocate(src.Level(0, 0), image.size()), image.data(), image.size());
            codec_test::FakeTexture &dst = host.NewTexture();
            CompressParams params = {CompressParamsSize, f.fourCC, w.red, w.green, w.blue};
            CompressOptions options = {&params, nullptr};
            // Stops the test on failure, since the destination's bytes are worth reading only
            // after a successful call.
            ASSERT_EQ(host.Compress(codec_test::FakeHost::kCodec, &src.set, &dst.set, &options), ResultOk);
            std::vector<uint8_t> out = dst.Bytes(0, 0);
            EXPECT_EQ(codec_test::Fnv1a(out.data(), out.size()), w.digests[i])
                << f.name << " weights " << w.red << " " << w.green << " " << w.blue;
        }
    }
}
