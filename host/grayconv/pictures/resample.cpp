#include "pictures/resample.h"

#include "pictures/resample_rows.h"
#include "pictures/work_pool.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace grayconv {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
    if (std::abs(x) < 1e-9) return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

// The modified Bessel function of order 0, by its series.
double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double Support(Filter filter) {
    switch (filter) {
    case Filter::Box: return 0.5;
    case Filter::Triangle: return 1.0;
    case Filter::Lanczos:
    case Filter::Kaiser: return 3.0;
    }
    return 1.0;
}

double Kernel(Filter filter, double x) {
    const double a = std::abs(x);
    switch (filter) {
    case Filter::Box: return a < 0.5 ? 1.0 : 0.0;
    case Filter::Triangle: return std::max(0.0, 1.0 - a);
    case Filter::Lanczos: return a < 3 ? Sinc(x) * Sinc(x / 3) : 0.0;
    case Filter::Kaiser: {
        // A windowed sinc of three lobes, alpha 4.
        if (a >= 3) return 0.0;
        const double r = x / 3;
        static const double scale = 1 / BesselI0(4);
        return Sinc(x) * BesselI0(4 * std::sqrt(1 - r * r)) * scale;
    }
    }
    return 0.0;
}

uint32_t MapIndex(int64_t i, uint32_t n, Edge edge) {
    const int64_t len = n;
    switch (edge) {
    case Edge::Clamp: return uint32_t(std::clamp<int64_t>(i, 0, len - 1));
    case Edge::Wrap: return uint32_t(((i % len) + len) % len);
    case Edge::Mirror: {
        // Reflected about the outer edges of the end pixels: ... 1 0 | 0 1 ... n-1 | n-1 n-2 ...
        const int64_t period = 2 * len, m = ((i % period) + period) % period;
        return uint32_t(m < len ? m : period - 1 - m);
    }
    }
    return 0;
}

} // namespace

namespace {

struct PlaneBlocks {
    static constexpr size_t kLargest = (size_t(16) << 20) / sizeof(float), kKept = 8;
    std::mutex lock;
    std::vector<std::pair<float *, size_t>> kept;
};
PlaneBlocks &Blocks() {
    static PlaneBlocks *blocks = new PlaneBlocks; // never destroyed: kept blocks last as long as the process
    return *blocks;
}

} // namespace

float *TakePlaneBlock(size_t floats) {
    PlaneBlocks &b = Blocks();
    {
        std::lock_guard<std::mutex> hold(b.lock);
        for (auto it = b.kept.begin(); it != b.kept.end(); ++it)
            if (it->second == floats) {
                float *block = it->first;
                b.kept.erase(it);
                return block;
            }
    }
    return std::allocator<float>().allocate(floats);
}

void GivePlaneBlock(float *block, size_t floats) {
    PlaneBlocks &b = Blocks();
    if (floats <= PlaneBlocks::kLargest) {
        std::lock_guard<std::mutex> hold(b.lock);
        if (b.kept.size() == PlaneBlocks::kKept) {
            std::allocator<float>().deallocate(b.kept.front().first, b.kept.front().second);
            b.kept.erase(b.kept.begin());
        }
        b.kept.emplace_back(block, floats);
        return;
    }
    std::allocator<float>().deallocate(block, floats);
}

std::optional<Filter> FilterFromName(const std::string &name) {
    for (Filter f : {Filter::Box, Filter::Triangle, Filter::Lanczos, Filter::Kaiser})
        if (name == FilterName(f)) return f;
    return std::nullopt;
}

const char *FilterName(Filter filter) {
    switch (filter) {
    case Filter::Box: return "box";
    case Filter::Triangle: return "triangle";
    case Filter::Lanczos: return "lanczos";
    case Filter::Kaiser: return "kaiser";
    }
    return "";
}

AxisWeights WeightsFor(uint32_t from, uint32_t to, Filter filter, Edge edge) {
    const double scale = double(from) / double(to), stretch = std::max(1.0, scale);
    const double radius = Support(filter) * stretch;
    // Shrinking, each source pixel's weight is the filter's mean over its area
    // (by this many samples); enlarging, its value at the pixel's centre.
    const int samples = scale > 1 ? 16 : 1;
    // Every output pixel's taps one after another (one allocation, not one per pixel:
    // allocations are shared by every thread of the process).
    std::vector<std::pair<uint32_t, double>> all, list;
    std::vector<size_t> start(size_t(to) + 1, 0);
    // The weights depend only on where the centre falls within a pixel, which
    // repeats along the axis (a halving has one phase): computed once per phase.
    std::map<double, std::vector<double>> byPhase;
    size_t taps = 1;
    for (uint32_t i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale; // in source pixels, from the left edge of pixel 0
        const int64_t lo = int64_t(std::floor(centre - radius)), hi = int64_t(std::ceil(centre + radius));
        const double phase = centre - double(lo);
        auto cached = byPhase.find(phase);
        if (cached == byPhase.end()) {
            std::vector<double> raw;
            for (int64_t j = lo; j <= hi; ++j) {
                double w = 0;
                if (filter == Filter::Box && scale > 1) // exactly the part of the pixel under the box
                    w = std::max(0.0, std::min(double(j) + 1, centre + radius) - std::max(double(j), centre - radius));
                else
                    for (int s = 0; s < samples; ++s) w += Kernel(filter, (double(j) + (s + 0.5) / samples - centre) / stretch);
                raw.push_back(w);
            }
            cached = byPhase.emplace(phase, std::move(raw)).first;
        }
        list.clear();
        double sum = 0;
        for (int64_t j = lo; j <= hi; ++j) {
            const double w = cached->second[size_t(j - lo)];
            if (w == 0) continue;
            sum += w;
            const uint32_t at = MapIndex(j, from, edge);
            auto same = std::find_if(list.begin(), list.end(), [at](const auto &p) { return p.first == at; });
            if (same != list.end()) same->second += w;
            else list.emplace_back(at, w);
        }
        if (list.empty() || sum == 0) list.assign(1, {MapIndex(int64_t(std::floor(centre)), from, edge), 1.0});
        else for (auto &p : list) p.second /= sum;
        taps = std::max(taps, list.size());
        all.insert(all.end(), list.begin(), list.end());
        start[i + 1] = all.size();
    }
    AxisWeights axis;
    axis.taps = taps;
    axis.index.assign(size_t(to) * taps, 0);
    axis.weight.assign(size_t(to) * taps, 0.0f);
    for (uint32_t i = 0; i < to; ++i)
        for (size_t k = 0; k < start[i + 1] - start[i]; ++k) {
            axis.index[i * taps + k] = all[start[i] + k].first;
            axis.weight[i * taps + k] = float(all[start[i] + k].second);
        }
    axis.pairs.assign((size_t(to) + 1) / 2 * taps * 8, 0.0f);
    for (uint32_t i = 0; i < to; ++i)
        for (size_t k = 0; k < taps; ++k)
            std::fill_n(&axis.pairs[(i / 2 * taps + k) * 8 + i % 2 * 4], 4, axis.weight[i * taps + k]);
    axis.shifted.assign((size_t(to) + 1) / 2 * (taps + 1) * 8, 0.0f);
    for (uint32_t i = 0; i < to; ++i)
        for (size_t k = 0; k < taps; ++k)
            std::fill_n(&axis.shifted[(i / 2 * (taps + 1) + k + i % 2) * 8 + i % 2 * 4], 4, axis.weight[i * taps + k]);
    const size_t pairCount = (size_t(to) + 1) / 2, block = (taps + 1) * 8;
    axis.sameAsNext.assign(pairCount, 0);
    for (size_t i = 0; i + 1 < pairCount; ++i)
        axis.sameAsNext[i] = std::equal(&axis.shifted[i * block], &axis.shifted[(i + 1) * block], &axis.shifted[(i + 1) * block]);
    axis.consecutive.assign(to, AxisWeights::kScattered);
    for (uint32_t i = 0; i < to; ++i) {
        const uint32_t *at = &axis.index[i * taps];
        bool run = true;
        for (size_t k = 1; k < taps; ++k) run = run && at[k] == at[0] + k;
        if (run) axis.consecutive[i] = at[0];
    }
    return axis;
}

namespace {

// The weights of an axis, computed once for every later picture or axis of
// the same length in a run (a batch's pictures share their sizes, a square's
// axes their weights): a few dozen sets, the oldest given up first.
std::shared_ptr<const AxisWeights> SharedWeights(uint32_t from, uint32_t to, Filter filter, Edge edge) {
    struct Entry {
        uint32_t from, to;
        Filter filter;
        Edge edge;
        std::shared_ptr<const AxisWeights> weights;
    };
    static std::mutex lock;
    static std::deque<Entry> recent;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const Entry &e : recent)
            if (e.from == from && e.to == to && e.filter == filter && e.edge == edge) return e.weights;
    }
    auto weights = std::make_shared<const AxisWeights>(WeightsFor(from, to, filter, edge));
    std::lock_guard<std::mutex> hold(lock);
    recent.push_back({from, to, filter, edge, weights});
    if (recent.size() > 32) recent.pop_front();
    return weights;
}

// The separable pass over any source: load(y, row) gives source row y in the
// working space (with `acrossDone`, already filtered across to `width`),
// emit(y, row) takes output row y.
template <typename Load, typename Emit>
void ResampleRows(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height,
                  const FilterOptions &options, const Load &load, const Emit &emit, bool acrossDone = false) {
    const auto acrossShared = acrossDone ? nullptr : SharedWeights(sourceWidth, width, options.filter, options.edge);
    const auto downShared = SharedWeights(sourceHeight, height, options.filter, options.edge);
    const AxisWeights &down = *downShared;
    const RowKernels &kernels = ActiveKernels();
    const size_t rowFloats = size_t(width) * 4;
    // Bands of output rows, each filtering across only the source rows it needs.
    constexpr uint32_t kBand = 32;
    const uint32_t bands = (height + kBand - 1) / kBand;
    // Kept by each worker from band to band: fresh pages cost more than the work,
    // and the heap is shared by every thread.
    struct Scratch {
        std::vector<float> rows, line, result;
        std::vector<uint32_t> needed;
        std::vector<size_t> place;
        std::vector<const float *> taps;
    };
    // A thread per 2^16 output pixels at most: waking one costs more than a smaller share (under Wine).
    std::vector<Scratch> scratch(std::min<size_t>({PoolThreads(), bands, size_t(width) * height / 65536 + 1}));
    ParallelFor(
        bands,
        [&](size_t band, size_t worker) {
            const uint32_t y0 = uint32_t(band) * kBand, y1 = std::min(height, y0 + kBand);
            Scratch &mine = scratch[worker];
            std::vector<uint32_t> &needed = mine.needed;
            needed.clear();
            for (size_t tap = y0 * down.taps; tap < y1 * down.taps; ++tap)
                if (tap % down.taps == 0 || down.weight[tap] != 0) needed.push_back(down.index[tap]);
            std::sort(needed.begin(), needed.end());
            needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
            // Each output row's taps as places in `needed`; the rows filtered across
            // are kept in a ring just long enough for every output row's taps
            // (a dozen rows inside a picture), so that it stays in the cache. A
            // padding tap (weight 0) reads the row of the row's first tap: any
            // finite row adds exactly nothing to a sum that starts at +0.
            std::vector<size_t> &place = mine.place;
            place.resize(size_t(y1 - y0) * down.taps);
            size_t ring = 1;
            for (size_t y = 0, filtered = 0; y < y1 - y0; ++y) {
                size_t lowest = SIZE_MAX;
                for (size_t k = 0; k < down.taps; ++k) {
                    const size_t tap = (y0 + y) * down.taps + k;
                    if (k > 0 && down.weight[tap] == 0) {
                        place[y * down.taps + k] = place[y * down.taps];
                        continue;
                    }
                    const uint32_t source = down.index[tap];
                    const size_t at = size_t(std::lower_bound(needed.begin(), needed.end(), source) - needed.begin());
                    place[y * down.taps + k] = at;
                    lowest = std::min(lowest, at);
                    filtered = std::max(filtered, at + 1);
                }
                ring = std::max(ring, filtered - lowest);
            }
            std::vector<float> &rows = mine.rows, &line = mine.line, &result = mine.result;
            if (!acrossDone) rows.resize(std::max(rows.size(), ring * rowFloats));
            line.resize(size_t(sourceWidth) * 4);
            result.resize(rowFloats);
            std::vector<const float *> &taps = mine.taps;
            taps.resize(down.taps);
            for (size_t y = 0, filtered = 0; y < y1 - y0; ++y) {
                for (size_t k = 0; k < down.taps; ++k) {
                    const size_t at = place[y * down.taps + k];
                    if (acrossDone) {
                        taps[k] = load(needed[at], line.data());
                        continue;
                    }
                    for (; filtered <= at; ++filtered)
                        kernels.filterRow(load(needed[filtered], line.data()), &rows[filtered % ring * rowFloats],
                                          *acrossShared);
                    taps[k] = &rows[at % ring * rowFloats];
                }
                kernels.combineRows(taps.data(), taps.size(), &down.weight[(y0 + y) * down.taps], result.data(),
                                    rowFloats);
                emit(uint32_t(y0 + y), result.data());
            }
        },
        scratch.size());
}

auto LoadBytes(const Surface &source, const FilterOptions &options) {
    return [&source, &options](uint32_t y, float *line) -> const float * {
        ActiveKernels().toFloats(&source.bytes[size_t(y) * source.width * 4], line, source.width, options);
        return line;
    };
}

auto LoadFloats(const Plane &source) {
    return [&source](uint32_t y, float *) -> const float * { return &source.values[size_t(y) * source.width * 4]; };
}

template <typename Load>
Plane RowsToPlane(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height,
                  const FilterOptions &options, const Load &load) {
    Plane out{width, height, decltype(Plane::values)(size_t(width) * height * 4)};
    ResampleRows(sourceWidth, sourceHeight, width, height, options, load, [&out](uint32_t y, const float *row) {
        std::copy(row, row + size_t(out.width) * 4, &out.values[size_t(y) * out.width * 4]);
    });
    return out;
}

// Output rows to bytes and, when `keep` is given, filtered across to
// `keepWidth` as well (the next level's first pass), while each row is still
// in the cache.
template <typename Load>
Surface RowsToBytes(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height,
                    const FilterOptions &options, const Load &load, Plane *keep, uint32_t keepWidth,
                    bool acrossDone = false) {
    Surface out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::shared_ptr<const AxisWeights> next;
    if (keep) {
        *keep = Plane{keepWidth, height, decltype(Plane::values)(size_t(keepWidth) * height * 4)};
        next = SharedWeights(width, keepWidth, options.filter, options.edge);
    }
    const RowKernels &kernels = ActiveKernels();
    ResampleRows(
        sourceWidth, sourceHeight, width, height, options, load,
        [&](uint32_t y, const float *row) {
            kernels.toBytes(row, &out.bytes[size_t(y) * width * 4], width, options);
            if (keep) kernels.filterRow(row, &keep->values[size_t(y) * keepWidth * 4], *next);
        },
        acrossDone);
    return out;
}

} // namespace

Plane ToPlane(const Surface &surface, const FilterOptions &options) {
    Plane plane{surface.width, surface.height, decltype(Plane::values)(size_t(surface.width) * surface.height * 4)};
    ActiveKernels().toFloats(surface.bytes.data(), plane.values.data(), size_t(surface.width) * surface.height, options);
    return plane;
}

Surface ToSurface(const Plane &plane, const FilterOptions &options) {
    Surface surface{plane.width, plane.height, std::vector<uint8_t>(size_t(plane.width) * plane.height * 4)};
    const size_t n = size_t(plane.width) * plane.height, chunk = 1 << 16;
    ParallelFor((n + chunk - 1) / chunk, [&](size_t i, size_t) {
        ActiveKernels().toBytes(&plane.values[4 * i * chunk], &surface.bytes[4 * i * chunk],
                                std::min(chunk, n - i * chunk), options);
    });
    return surface;
}

Plane Resample(const Plane &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    return RowsToPlane(source.width, source.height, width, height, options, LoadFloats(source));
}

Plane Resample(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    return RowsToPlane(source.width, source.height, width, height, options, LoadBytes(source, options));
}

Surface ResampleToBytes(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options,
                        Plane *keep, uint32_t keepWidth) {
    return RowsToBytes(source.width, source.height, width, height, options, LoadBytes(source, options), keep,
                       keepWidth);
}

Surface ResampleToBytes(const Plane &source, uint32_t width, uint32_t height, const FilterOptions &options,
                        Plane *keep, uint32_t keepWidth) {
    return RowsToBytes(source.width, source.height, width, height, options, LoadFloats(source), keep, keepWidth);
}

Surface DownToBytes(const Plane &across, uint32_t height, const FilterOptions &options, Plane *keep,
                    uint32_t keepWidth) {
    return RowsToBytes(across.width, across.height, across.width, height, options, LoadFloats(across), keep,
                       keepWidth, true);
}

std::vector<Plane> ResampleDepth(const std::vector<Plane> &slices, uint32_t depth, const FilterOptions &options) {
    const AxisWeights along = WeightsFor(uint32_t(slices.size()), depth, options.filter, options.edge);
    std::vector<Plane> out(depth);
    for (uint32_t z = 0; z < depth; ++z) {
        const Plane &first = slices[0];
        out[z] = Plane{first.width, first.height, decltype(Plane::values)(first.values.size())};
        std::vector<const float *> taps(along.taps);
        for (size_t k = 0; k < along.taps; ++k) taps[k] = slices[along.index[z * along.taps + k]].values.data();
        ActiveKernels().combineRows(taps.data(), taps.size(), &along.weight[z * along.taps], out[z].values.data(),
                                    first.values.size());
    }
    return out;
}

} // namespace grayconv
