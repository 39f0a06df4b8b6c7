// Decoding of arbitrary packed textures: any shape, format, missing data.
#include "codec/catalogue.h"
#include "codec/codec.h"
#include "fuzz_source.h"

#include <cstdlib>

using namespace grayscale::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    codec_fuzz::Shape shape;
    const uint8_t *pixels;
    size_t pixelBytes;
    // An input shorter than the shape leaves the shape's first fields zero and no pixel bytes.
    codec_fuzz::Split(data, size, codec_fuzz::kShapeBytes, reinterpret_cast<uint8_t *>(&shape),
                      pixels, pixelBytes);
    // One index past the catalogue selects no entry; the source then carries a lower-case code and
    // its buffers are sized at 16 bits per pixel.
    size_t index = shape.format % (kFormatCount + 1);
    const FormatInfo *format = index < kFormatCount ? &kCatalogue[index] : nullptr;
    uint32_t fourCC = format ? format->fourCC : KX_FOURCC('a', 'g', '8', ' ');
    int bits = format ? format->BitsPerPixel() : 16;

    codec_test::FakeHost host;
    codec_test::FakeTexture &src = codec_fuzz::MakeSource(
        host, shape, ChannelPacked, fourCC, pixels, pixelBytes,
        [bits](const TextureLevel &l) { return refhost::PackedBytes(l, bits); });
    codec_test::FakeTexture &dst = host.NewTexture();
    host.destinationLevels = src.set.levelCount;
    int32_t result = host.Decompress(&src.set, &dst.set);
    // A refusal is a valid answer to a malformed texture. Another result code, or a write over a
    // guard, aborts, which a fuzzer records as a crash.
    if ((result != ResultOk && result != ResultFailed) || !host.GuardsIntact()) std::abort();
    return 0;
}
