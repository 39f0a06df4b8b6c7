// Option text of any content applied to the defaults, then used for an encode.
#include "../shared/codec_fake_host.h"
#include "settings/compress_params.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char *>(data), size); // stops at an embedded NUL
    codec_test::FakeHost host;
    codec_test::FakeTexture &src = host.NewTexture();
    src.Shape(0, 5, 3, 1, 1);
    src.set.levelCount = 1;
    uint8_t *pixels = src.Allocate(src.Level(0, 0), 5 * 3 * 4);
    for (size_t k = 0; k < 60; ++k) pixels[k] = uint8_t(k * 37);
    codec_test::FakeTexture &dst = host.NewTexture();
    CompressParams params = grayscale::DefaultCompressParams;
    CompressOptions options = {&params, text.c_str()};
    int32_t result = host.Compress(codec_test::FakeHost::kCodec, &src.set, &dst.set, &options);
    if ((result != ResultOk && result != ResultFailed) || !host.GuardsIntact()) std::abort();
    return 0;
}
