// Decode and encode throughput per format on a 2048 x 2048 level, in bytes of
// Bgra8 (or Bgra16) pixels per second, beside memcpy of as many bytes; and G8
// beside OpenCV's single-threaded cvtColor, when OpenCV is installed.
#include "codec/catalogue.h"
#include "codec/kernels.h"
#include "codec/sizes.h"
#include "settings/compress_params.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#if defined(GS_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace grayscale;
using namespace grayscale::codec;

namespace {

// Registers Google Benchmark cases that call the row kernels directly, with no plug-in or host in
// between. A case fills its buffers from a fixed seed and builds what the kernel needs before the
// timed loop, so the loop holds only kernel calls and their memory traffic. Decode and Encode take
// an index into kCatalogue as their argument, so the registered range follows the catalogue.
// Passing the output pointers to DoNotOptimize keeps the compiler from dropping writes that
// nothing reads.
constexpr uint32_t kSize = 2048;

// The fixed seed gives the same bytes on every run, so figures from two runs compare like with
// like.
std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(1);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

void Memcpy(benchmark::State &state) {
    // The argument is bytes per pixel: 4 gives 2048 * 2048 * 4 = 16,777,216 bytes, and 8 gives
    // twice that.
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
    // Packed rows lie stride bytes apart, decoded rows kSize * pixelBytes apart with no padding;
    // both buffers are sized from these same steps.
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
    // The registered range covers the whole catalogue, so formats that can only be decoded arrive
    // here too. SkipWithError does not leave the function, hence the return.
    if (!f.encodable) {
        state.SkipWithError("not encodable");
        return;
    }
    const size_t stride = size_t(PackedStride(kSize, f.BitsPerPixel()));
    std::vector<uint8_t> in = RandomBytes(size_t(kSize) * kSize * 4), out(stride * kSize);
    const PackRowFn pack = PackerFor(f);
    // Built once outside the loop, so its set-up is not part of the figure.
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
        // Both buffers are free of row padding, so the whole picture goes through as one row of
        // 2048 * 2048 = 4,194,304 pixels.
        luminance.GrayRow(in.data(), out.data(), kSize * kSize, path);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(GrayRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// G8 both ways at the sizes of the peers below, through the best path.
void G8Rows(benchmark::State &state) {
    const auto size = uint32_t(state.range(0));
    const bool encode = state.range(1) != 0;
    state.SetLabel(encode ? "encode G8" : "decode G8");
    // The result is dereferenced at once, so G8 has to stay in the catalogue.
    const FormatInfo &f = *FindFormat(KX_FOURCC('G', '8', ' ', ' '));
    // Both buffers get random bytes because each is the input in one direction and the output in
    // the other.
    std::vector<uint8_t> bgra = RandomBytes(size_t(size) * size * 4), gray = RandomBytes(size_t(size) * size);
    const Luminance luminance(DefaultCompressParams);
    const PackRowFn pack = PackerFor(f);
    const UnpackRowFn unpack = UnpackerFor(f);
    for (auto _ : state) {
        for (uint32_t y = 0; y < size; ++y) {
            uint8_t *pixels = bgra.data() + size_t(y) * size * 4, *packed = gray.data() + size_t(y) * size;
            if (encode)
                pack(pixels, packed, size, luminance);
            else
                unpack(packed, pixels, size);
        }
        benchmark::DoNotOptimize(bgra.data());
        benchmark::DoNotOptimize(gray.data());
    }
    // Items are pixels. The leading int64_t makes the whole product 64-bit: at 4096 x 4096, 256
    // iterations already reach 2^32.
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(G8Rows)->ArgsProduct({{1024, 4096}, {0, 1}})->Unit(benchmark::kMillisecond);

#if defined(GS_HAVE_OPENCV)
// OpenCV's BGRA <-> gray on one thread (its gray is a rounded fixed-point luminance).
void OpenCvGray(benchmark::State &state) {
    // This setting holds for the whole process, not just for this benchmark.
    cv::setNumThreads(1);
    const int size = int(state.range(0));
    // 1 means towards gray, as it means encode in G8Rows, so cases with equal arguments are the
    // ones to compare.
    const bool toGray = state.range(1) != 0;
    state.SetLabel(toGray ? "cvtColor BGRA2GRAY" : "cvtColor GRAY2BGRA");
    cv::Mat bgra(size, size, CV_8UC4), gray(size, size, CV_8UC1);
    // The upper bound is exclusive, so the bytes span 0 to 255.
    cv::randu(bgra, 0, 256);
    cv::randu(gray, 0, 256);
    // Both matrices already have the size and type cvtColor asks for, so it reuses them and no
    // allocation is timed.
    for (auto _ : state) {
        if (toGray)
            cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
        else
            cv::cvtColor(gray, bgra, cv::COLOR_GRAY2BGRA);
        benchmark::DoNotOptimize(bgra.data);
        benchmark::DoNotOptimize(gray.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}
BENCHMARK(OpenCvGray)->ArgsProduct({{1024, 4096}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

} // namespace
