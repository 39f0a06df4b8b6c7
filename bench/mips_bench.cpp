// grayconv's mip chain: the full chain of a 2048 x 2048 Bgra8 picture per
// filter (and with linear light), in megapixels of level 0 per second, beside
// memcpy of the same bytes. Threads as grayconv uses them. Then the steps of
// level 1 of the default filter one by one on one thread, per row kernel path
// (0 the scalar reference, 1 AVX2), in megapixels of level 0 per second: the
// weights of an axis, bytes to floats (plain and sRGB), the filter across each
// row (on a row in the cache, as the chain has it), down, and floats to bytes.
#include "pictures/mips.h"
#include "pictures/resample_rows.h"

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

// Level 0's pixels per second, for the step timed in the loop.
void Rate(benchmark::State &state) {
    state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

bool PathFor(benchmark::State &state, const RowKernels *&kernels) {
    const RowPath path = RowPath(state.range(0));
    if (!RowPathAvailable(path)) {
        state.SkipWithError("this CPU lacks the path");
        return false;
    }
    kernels = &KernelsFor(path);
    state.SetLabel(path == RowPath::Scalar ? "scalar" : "avx2");
    return true;
}

void StepWeights(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(WeightsFor(kSize, kSize / 2, Filter::Lanczos, Edge::Clamp));
    Rate(state);
}
BENCHMARK(StepWeights)->Unit(benchmark::kMillisecond);

void StepToFloats(benchmark::State &state) {
    const RowKernels *k;
    if (!PathFor(state, k)) return;
    const Image image = Picture();
    FilterOptions options;
    options.linearLight = state.range(1) != 0;
    std::vector<float> row(size_t(kSize) * 4);
    for (auto _ : state)
        for (uint32_t y = 0; y < kSize; ++y) {
            k->toFloats(&image.levels[0][0].bytes[size_t(y) * kSize * 4], row.data(), kSize, options);
            benchmark::DoNotOptimize(row.data());
        }
    Rate(state);
}
BENCHMARK(StepToFloats)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void StepAcross(benchmark::State &state) {
    const RowKernels *k;
    if (!PathFor(state, k)) return;
    const AxisWeights across = WeightsFor(kSize, kSize / 2, Filter::Lanczos, Edge::Clamp);
    std::vector<float> row(size_t(kSize) * 4, 0.5f), out(size_t(kSize) * 2);
    for (auto _ : state)
        for (uint32_t y = 0; y < kSize; ++y) {
            k->filterRow(row.data(), out.data(), across);
            benchmark::DoNotOptimize(out.data());
        }
    Rate(state);
}
BENCHMARK(StepAcross)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void StepDown(benchmark::State &state) {
    const RowKernels *k;
    if (!PathFor(state, k)) return;
    const AxisWeights down = WeightsFor(kSize, kSize / 2, Filter::Lanczos, Edge::Clamp);
    // A ring of filtered rows as the chain keeps it, a level-1 row each.
    std::vector<std::vector<float>> ring(down.taps, std::vector<float>(size_t(kSize) * 2, 0.5f));
    std::vector<const float *> rows;
    for (auto &r : ring) rows.push_back(r.data());
    std::vector<float> out(size_t(kSize) * 2);
    for (auto _ : state)
        for (uint32_t y = 0; y < kSize / 2; ++y) {
            k->combineRows(rows.data(), rows.size(), &down.weight[y * down.taps], out.data(), out.size());
            benchmark::DoNotOptimize(out.data());
        }
    Rate(state);
}
BENCHMARK(StepDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void StepToBytes(benchmark::State &state) {
    const RowKernels *k;
    if (!PathFor(state, k)) return;
    FilterOptions options;
    options.linearLight = state.range(1) != 0;
    std::vector<float> row(size_t(kSize) * 2);
    std::mt19937 rng(2);
    for (float &f : row) f = float(rng() % 1000) / 1000.0f;
    std::vector<uint8_t> out(size_t(kSize) * 2);
    for (auto _ : state)
        for (uint32_t y = 0; y < kSize / 2; ++y) {
            k->toBytes(row.data(), out.data(), kSize / 2, options);
            benchmark::DoNotOptimize(out.data());
        }
    Rate(state);
}
BENCHMARK(StepToBytes)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
