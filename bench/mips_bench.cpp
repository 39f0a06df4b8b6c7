// grayconv's mip chain: the full chain of a 2048 x 2048 Bgra8 picture per
// filter (and with linear light), in megapixels of level 0 per second, beside
// memcpy of the same bytes. Threads as grayconv uses them.
#include "pictures/mips.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

using namespace grayconv;

namespace {

constexpr uint32_t kSize = 2048;

Image Picture() {
    Image image = MakeBgra8(kSize, kSize, WithAlpha);
    std::mt19937 rng(1);
    for (auto &b : image.levels[0][0].bytes) b = uint8_t(rng());
    return image;
}

void MemcpyLevel(benchmark::State &state) {
    const Image image = Picture();
    std::vector<uint8_t> out(image.levels[0][0].bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), image.levels[0][0].bytes.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(MemcpyLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

void Chain(benchmark::State &state) {
    const Image picture = Picture();
    FilterOptions options;
    options.filter = Filter(state.range(0));
    options.linearLight = state.range(1) != 0;
    state.SetLabel(std::string(FilterName(options.filter)) + (options.linearLight ? " -srgb" : ""));
    for (auto _ : state) {
        Image image = picture;
        BuildMipChain(image, 0, options);
        benchmark::DoNotOptimize(image.levels.back()[0].bytes.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(Chain)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
