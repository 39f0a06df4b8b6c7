// Separable resampling of Bgra8 pictures and levels: the filter, the edge
// mode, linear light and alpha weighting, shared by -w/-h and the mip chain.
#pragma once

#include "pictures/image.h"
#include "pictures/resample_rows.h"

#include "unset_allocator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace grayconv {

std::optional<Filter> FilterFromName(const std::string &name); // "box", "triangle", "lanczos", "kaiser"
const char *FilterName(Filter filter);

// Pixels as four floats each (blue, green, red, weight) in the filter's working
// space: colours in [0, 1] (linear with linearLight), multiplied by the
// weight, which is alpha plus a small floor so that a fully transparent area
// keeps its own average colour; with separateAlpha the colours stand alone
// and the fourth float is alpha.
// Left uninitialised when sized: every value is written before it is read, and
// the first touch of a large plane then falls on the threads that fill it.
// Blocks of planes up to 16 MiB are kept for the next plane of the same size
// (a batch's pictures share their sizes): fresh pages cost more than filling
// them, under Wine more than filtering them.
float *TakePlaneBlock(size_t floats);
void GivePlaneBlock(float *block, size_t floats);
template <typename T> struct PlaneAllocator : refhost::UnsetAllocator<T> {
    template <typename U> struct rebind {
        using other = PlaneAllocator<U>;
    };
    PlaneAllocator() = default;
    template <typename U> PlaneAllocator(const PlaneAllocator<U> &) {}
    T *allocate(size_t n) { return TakePlaneBlock(n); }
    void deallocate(T *p, size_t n) { GivePlaneBlock(p, n); }
};

struct Plane {
    uint32_t width = 0, height = 0;
    std::vector<float, PlaneAllocator<float>> values; // width * height * 4
};

Plane ToPlane(const Surface &surface, const FilterOptions &options);
// Back to bytes, rounding to nearest (sRGB with the exact curve under linearLight).
Surface ToSurface(const Plane &plane, const FilterOptions &options);

// The plane resized separably to width x height. Shrinking, every source pixel
// counts with the filter's weight over its whole area (a reduction of 5 to 2
// splits the middle pixel between both), so nothing is dropped at odd sizes.
Plane Resample(const Plane &source, uint32_t width, uint32_t height, const FilterOptions &options);
Plane Resample(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options);
// Straight to bytes, each row converted as it is filtered; `keep`, when given,
// receives the result in the working space too, filtered across to
// `keepWidth` (the next level's source, for DownToBytes): half the floats of
// the level, and the next level's pass across done while the rows are in the cache.
Surface ResampleToBytes(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options,
                        Plane *keep = nullptr, uint32_t keepWidth = 0);
Surface ResampleToBytes(const Plane &source, uint32_t width, uint32_t height, const FilterOptions &options,
                        Plane *keep = nullptr, uint32_t keepWidth = 0);
// The pass down alone, over rows already filtered across (a `keep` above), to `height` rows.
Surface DownToBytes(const Plane &across, uint32_t height, const FilterOptions &options, Plane *keep = nullptr,
                    uint32_t keepWidth = 0);
// Slices of a volume combined along its depth into `depth` slices of the same size.
std::vector<Plane> ResampleDepth(const std::vector<Plane> &slices, uint32_t depth, const FilterOptions &options);

// The weights of one axis of `from` -> `to` pixels (AxisWeights, resample_rows.h).
AxisWeights WeightsFor(uint32_t from, uint32_t to, Filter filter, Edge edge);

} // namespace grayconv
