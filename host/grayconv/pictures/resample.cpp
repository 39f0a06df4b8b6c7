#include "pictures/resample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <cmath>
#include <map>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grayconv {

namespace {

// The weight floor of alpha weighting: small enough that an opaque pixel
// beside transparent ones keeps its colour to well under half a step, large
// enough that a transparent area averages its own colours.
constexpr float kAlphaFloor = 1.0f / 4096;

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

// --- four floats at once -----------------------------------------------------
// The same float operations in the same order either way, so both give the same bits.
#if defined(__SSE2__)
struct Vec4 {
    __m128 v;
    static Vec4 Load(const float *p) { return {_mm_loadu_ps(p)}; }
    static Vec4 Zero() { return {_mm_setzero_ps()}; }
    void Store(float *p) const { _mm_storeu_ps(p, v); }
    Vec4 MulAdd(const Vec4 &b, float w) const { return {_mm_add_ps(v, _mm_mul_ps(b.v, _mm_set1_ps(w)))}; }
};
#else
struct Vec4 {
    float v[4];
    static Vec4 Load(const float *p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Vec4 Zero() { return {{0, 0, 0, 0}}; }
    void Store(float *p) const { std::copy(v, v + 4, p); }
    Vec4 MulAdd(const Vec4 &b, float w) const {
        return {{v[0] + b.v[0] * w, v[1] + b.v[1] * w, v[2] + b.v[2] * w, v[3] + b.v[3] * w}};
    }
};
#endif

constexpr size_t kMaxThreads = 8;

// Threads started once and kept: under Wine starting a thread costs about as
// much as filtering a small level. One job at a time; the caller works too.
class Pool {
public:
    using Work = std::function<void(size_t item, size_t worker)>;
    static Pool &Get() {
        // Never destroyed: its threads wait until the process ends.
        static Pool *pool = new Pool(std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads) - 1);
        return *pool;
    }
    size_t Workers() const { return helpers_ + 1; }
    void Run(size_t count, const Work &work) {
        std::lock_guard<std::mutex> one(job_);
        {
            std::lock_guard<std::mutex> lock(m_);
            work_ = &work;
            count_ = count;
            next_ = 0;
            busy_ = helpers_;
            failure_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        Drain(0);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return busy_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    explicit Pool(size_t helpers) : helpers_(helpers) {
        for (size_t i = 0; i < helpers; ++i) std::thread([this, i] { Loop(i + 1); }).detach();
    }
    void Drain(size_t worker) {
        try {
            for (size_t i; (i = next_.fetch_add(1)) < count_;) (*work_)(i, worker);
        } catch (...) {
            next_ = count_; // the others stop too
            std::lock_guard<std::mutex> lock(m_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
    void Loop(size_t worker) {
        for (uint64_t seen = 0;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
            }
            Drain(worker);
            std::lock_guard<std::mutex> lock(m_);
            if (--busy_ == 0) done_.notify_one();
        }
    }
    const size_t helpers_;
    std::mutex job_, m_;
    std::condition_variable wake_, done_;
    const Work *work_ = nullptr;
    size_t count_ = 0, busy_ = 0;
    std::atomic<size_t> next_{0};
    uint64_t generation_ = 0;
    std::exception_ptr failure_;
};

// Runs work(i, worker) for i in [0, count); worker (below kMaxThreads) tells
// whose scratch memory to use.
void ParallelFor(size_t count, const Pool::Work &work) {
    if (count <= 1 || Pool::Get().Workers() == 1) {
        for (size_t i = 0; i < count; ++i) work(i, 0);
        return;
    }
    Pool::Get().Run(count, work);
}

// One row of `taps`-wide weights applied across: dst[x] = sum w * src[index].
void FilterRow(const float *src, float *dst, const AxisWeights &across) {
    const size_t taps = across.taps, width = across.index.size() / taps;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t *idx = &across.index[x * taps];
        const float *w = &across.weight[x * taps];
        Vec4 acc = Vec4::Zero();
        for (size_t k = 0; k < taps; ++k) acc = acc.MulAdd(Vec4::Load(src + size_t(idx[k]) * 4), w[k]);
        acc.Store(dst + x * 4);
    }
}

// dst = sum over k of w[k] * rows[k], `floats` values each.
void CombineRows(const std::vector<const float *> &rows, const float *w, float *dst, size_t floats) {
    for (size_t i = 0; i < floats; i += 4) {
        Vec4 acc = Vec4::Zero();
        for (size_t k = 0; k < rows.size(); ++k) acc = acc.MulAdd(Vec4::Load(rows[k] + i), w[k]);
        acc.Store(dst + i);
    }
}

// The sRGB curve: bytes to linear light, and the linear values halfway between
// neighbouring codes, so that encoding rounds exactly.
struct SrgbTables {
    std::array<float, 256> toLinear, plain;
    std::array<float, 255> midpoints;
    // The code at or just below each of 4096 steps of linear light; at most
    // one code lies between neighbouring steps.
    std::array<uint8_t, 4097> near;
    SrgbTables() {
        for (int i = 0; i < 256; ++i) plain[size_t(i)] = float(i) / 255.0f;
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        for (int i = 0; i < 256; ++i) toLinear[size_t(i)] = float(linear(i / 255.0));
        for (int i = 0; i < 255; ++i) midpoints[size_t(i)] = float(linear((i + 0.5) / 255.0));
        for (size_t i = 0; i < near.size(); ++i)
            near[i] = uint8_t(std::upper_bound(midpoints.begin(), midpoints.end(), float(i) / 4096) - midpoints.begin());
    }
};
const SrgbTables &Srgb() {
    static const SrgbTables tables;
    return tables;
}

// The number of midpoints at or below v: the nearest code.
uint8_t EncodeSrgb(float v) {
    const SrgbTables &t = Srgb();
    uint32_t code = t.near[size_t(v * 4096)];
    while (code < 255 && v >= t.midpoints[code]) ++code;
    return uint8_t(code);
}

uint8_t EncodeByte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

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
    std::vector<std::vector<std::pair<uint32_t, double>>> lists(to);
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
        auto &list = lists[i];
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
    }
    AxisWeights axis;
    axis.taps = taps;
    axis.index.assign(size_t(to) * taps, 0);
    axis.weight.assign(size_t(to) * taps, 0.0f);
    for (uint32_t i = 0; i < to; ++i)
        for (size_t k = 0; k < lists[i].size(); ++k) {
            axis.index[i * taps + k] = lists[i][k].first;
            axis.weight[i * taps + k] = float(lists[i][k].second);
        }
    return axis;
}

namespace {

// n pixels of bytes into the working space.
void BytesToFloats(const uint8_t *p, float *q, size_t n, const FilterOptions &options) {
    const float *colour = options.linearLight ? Srgb().toLinear.data() : Srgb().plain.data();
    for (size_t k = 0; k < n; ++k, p += 4, q += 4) {
        const float w = options.separateAlpha ? 1.0f : p[3] / 255.0f + kAlphaFloor;
        for (int c = 0; c < 3; ++c) q[c] = colour[p[c]] * w;
        q[3] = options.separateAlpha ? p[3] / 255.0f : w;
    }
}

void FloatsToBytes(const float *q, uint8_t *p, size_t n, const FilterOptions &options) {
    for (size_t k = 0; k < n; ++k, p += 4, q += 4) {
        // A filter with negative lobes can take the weight below its floor.
        const float w = options.separateAlpha ? 1.0f : std::max(q[3], kAlphaFloor);
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(q[c] / w, 0.0f, 1.0f);
            p[c] = options.linearLight ? EncodeSrgb(v) : EncodeByte(v);
        }
        p[3] = EncodeByte(options.separateAlpha ? q[3] : q[3] - kAlphaFloor);
    }
}

// The separable pass over any source: load(y, row) gives source row y in the
// working space, emit(y, row) takes output row y.
template <typename Load, typename Emit>
void ResampleRows(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height,
                  const FilterOptions &options, const Load &load, const Emit &emit) {
    const AxisWeights across = WeightsFor(sourceWidth, width, options.filter, options.edge);
    const AxisWeights down = WeightsFor(sourceHeight, height, options.filter, options.edge);
    const size_t rowFloats = size_t(width) * 4;
    // Bands of output rows, each filtering across only the source rows it needs,
    // in memory each thread keeps from band to band (fresh pages cost more than the work).
    constexpr uint32_t kBand = 32;
    const uint32_t bands = (height + kBand - 1) / kBand;
    struct Scratch {
        std::vector<float> rows, line, result;
    };
    std::vector<Scratch> scratch(kMaxThreads);
    ParallelFor(bands, [&](size_t band, size_t worker) {
        const uint32_t y0 = uint32_t(band) * kBand, y1 = std::min(height, y0 + kBand);
        std::vector<uint32_t> needed(down.index.begin() + ptrdiff_t(y0 * down.taps),
                                     down.index.begin() + ptrdiff_t(y1 * down.taps));
        std::sort(needed.begin(), needed.end());
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        std::vector<float> &rows = scratch[worker].rows, &line = scratch[worker].line, &result = scratch[worker].result;
        rows.resize(std::max(rows.size(), needed.size() * rowFloats));
        line.resize(size_t(sourceWidth) * 4);
        result.resize(rowFloats);
        for (size_t r = 0; r < needed.size(); ++r)
            FilterRow(load(needed[r], line.data()), &rows[r * rowFloats], across);
        std::vector<const float *> taps(down.taps);
        for (uint32_t y = y0; y < y1; ++y) {
            for (size_t k = 0; k < down.taps; ++k) {
                const auto at = std::lower_bound(needed.begin(), needed.end(), down.index[y * down.taps + k]);
                taps[k] = &rows[size_t(at - needed.begin()) * rowFloats];
            }
            CombineRows(taps, &down.weight[y * down.taps], result.data(), rowFloats);
            emit(y, result.data());
        }
    });
}

auto LoadBytes(const Surface &source, const FilterOptions &options) {
    return [&source, &options](uint32_t y, float *line) -> const float * {
        BytesToFloats(&source.bytes[size_t(y) * source.width * 4], line, source.width, options);
        return line;
    };
}

auto LoadFloats(const Plane &source) {
    return [&source](uint32_t y, float *) -> const float * { return &source.values[size_t(y) * source.width * 4]; };
}

auto EmitFloats(Plane &out) {
    return [&out](uint32_t y, const float *row) {
        std::copy(row, row + size_t(out.width) * 4, &out.values[size_t(y) * out.width * 4]);
    };
}

} // namespace

Plane ToPlane(const Surface &surface, const FilterOptions &options) {
    Plane plane{surface.width, surface.height, decltype(Plane::values)(size_t(surface.width) * surface.height * 4)};
    BytesToFloats(surface.bytes.data(), plane.values.data(), size_t(surface.width) * surface.height, options);
    return plane;
}

Surface ToSurface(const Plane &plane, const FilterOptions &options) {
    Surface surface{plane.width, plane.height, std::vector<uint8_t>(size_t(plane.width) * plane.height * 4)};
    const size_t n = size_t(plane.width) * plane.height, chunk = 1 << 16;
    ParallelFor((n + chunk - 1) / chunk, [&](size_t i, size_t) {
        FloatsToBytes(&plane.values[4 * i * chunk], &surface.bytes[4 * i * chunk], std::min(chunk, n - i * chunk), options);
    });
    return surface;
}

Plane Resample(const Plane &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    Plane out{width, height, decltype(Plane::values)(size_t(width) * height * 4)};
    ResampleRows(source.width, source.height, width, height, options, LoadFloats(source), EmitFloats(out));
    return out;
}

Plane Resample(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    Plane out{width, height, decltype(Plane::values)(size_t(width) * height * 4)};
    ResampleRows(source.width, source.height, width, height, options, LoadBytes(source, options), EmitFloats(out));
    return out;
}

Surface ResampleToBytes(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    Surface out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    ResampleRows(source.width, source.height, width, height, options, LoadBytes(source, options),
                 [&out, &options](uint32_t y, const float *row) {
                     FloatsToBytes(row, &out.bytes[size_t(y) * out.width * 4], out.width, options);
                 });
    return out;
}

std::vector<Plane> ResampleDepth(const std::vector<Plane> &slices, uint32_t depth, const FilterOptions &options) {
    const AxisWeights along = WeightsFor(uint32_t(slices.size()), depth, options.filter, options.edge);
    std::vector<Plane> out(depth);
    for (uint32_t z = 0; z < depth; ++z) {
        const Plane &first = slices[0];
        out[z] = Plane{first.width, first.height, decltype(Plane::values)(first.values.size())};
        std::vector<const float *> taps(along.taps);
        for (size_t k = 0; k < along.taps; ++k) taps[k] = slices[along.index[z * along.taps + k]].values.data();
        CombineRows(taps, &along.weight[z * along.taps], out[z].values.data(), first.values.size());
    }
    return out;
}

} // namespace grayconv
