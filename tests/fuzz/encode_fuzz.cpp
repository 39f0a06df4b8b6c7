// Encoding of arbitrary 8-bit textures with arbitrary weights (NaN and
// infinities included) into every format.
#include "codec/catalogue.h"
#include "codec/codec.h"
#include "fuzz_source.h"

#include <cstdlib>
#include <cstring>

using namespace grayscale::codec;

namespace {
// Eight shape bytes, then three floats at offset 8: 20 bytes without padding, cut from the end of
// the input.
struct Trailer {
    codec_fuzz::Shape shape;
    float weights[3]; // raw bits from the input
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t raw[sizeof(Trailer)];
    const uint8_t *pixels;
    size_t pixelBytes;
    codec_fuzz::Split(data, size, sizeof raw, raw, pixels, pixelBytes);
    Trailer t;
    // Copying the bytes keeps the bit patterns, so a NaN or an infinity reaches the codec as the
    // input spelt it.
    std::memcpy(&t, raw, sizeof t);
    size_t index = t.shape.format % (kFormatCount + 1);
    // The index one past the catalogue uses the code written here in place of an entry's.
    uint32_t fourCC = index < kFormatCount ? kCatalogue[index].fourCC : 0x20202020u;

    codec_test::FakeHost host;
    codec_test::FakeTexture &src = codec_fuzz::MakeSource(
        host, t.shape, Channel8, 0, pixels, pixelBytes, refhost::Bgra8Bytes);
    codec_test::FakeTexture &dst = host.NewTexture();
    host.destinationLevels = src.set.levelCount;
    CompressParams params = {CompressParamsSize, fourCC, t.weights[0], t.weights[1], t.weights[2]};
    CompressOptions options = {&params, nullptr};
    int32_t result = host.Compress(codec_test::FakeHost::kCodec, &src.set, &dst.set, &options);
    // Odd weights or shapes may be refused, but they may not give another result code or damage a
    // guard.
    if ((result != ResultOk && result != ResultFailed) || !host.GuardsIntact()) std::abort();
    return 0;
}
