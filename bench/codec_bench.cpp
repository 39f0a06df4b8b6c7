// Decode and encode throughput per format on a 2048 x 2048 level, in bytes of
// Bgra8 (or Bgra16) pixels per second, beside memcpy of as many bytes.
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/sizes.h"
#include "settings/compress_params.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace grayscale;
using namespace grayscale::codec;

namespace {

constexpr uint32_t kSize = 2048;

std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(1);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

void Memcpy(benchmark::State &state) {
    const size_t bytes = size_t(kSize) * kSize * size_t(state.range(0));
    std::vector<uint8_t> in = RandomBytes(bytes), out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(Memcpy)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State &state) {
    const FormatInfo &f = kCatalogue[size_t(state.range(0))];
    state.SetLabel(f.name);
    const size_t pixelBytes = size_t(f.DecodedBytesPerPixel());
    const size_t stride = size_t(PackedStride(kSize, f.BitsPerPixel()));
    std::vector<uint8_t> in = RandomBytes(stride * kSize), out(size_t(kSize) * kSize * pixelBytes);
    const UnpackRowFn unpack = UnpackerFor(f);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kSize; ++y)
            unpack(in.data() + y * stride, out.data() + size_t(y) * kSize * pixelBytes, kSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(Decode)->DenseRange(0, int(kFormatCount) - 1)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State &state) {
    const FormatInfo &f = kCatalogue[size_t(state.range(0))];
    state.SetLabel(f.name);
    if (!f.encodable) {
        state.SkipWithError("not encodable");
        return;
    }
    const size_t stride = size_t(PackedStride(kSize, f.BitsPerPixel()));
    std::vector<uint8_t> in = RandomBytes(size_t(kSize) * kSize * 4), out(stride * kSize);
    const PackRowFn pack = PackerFor(f);
    const Luminance luminance(DefaultCompressParams);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kSize; ++y)
            pack(in.data() + size_t(y) * kSize * 4, out.data() + y * stride, kSize, luminance);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(Encode)->DenseRange(0, int(kFormatCount) - 1)->Unit(benchmark::kMillisecond);

// The gray values alone, per path: the reference scalar loop and its SIMD twins.
void GrayRow(benchmark::State &state) {
    const auto path = SimdPath(state.range(0));
    state.SetLabel(PathName(path));
    if (!PathAvailable(path)) {
        state.SkipWithError("path not available");
        return;
    }
    std::vector<uint8_t> in = RandomBytes(size_t(kSize) * kSize * 4), out(size_t(kSize) * kSize);
    const Luminance luminance(DefaultCompressParams);
    for (auto _ : state) {
        luminance.GrayRow(in.data(), out.data(), kSize * kSize, path);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(GrayRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
