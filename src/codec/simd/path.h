// The kernel families: the scalar reference and its SIMD twins. The fastest
// one the CPU and OS support is chosen once per process; tests and benchmarks
// may ask for any available one.
#pragma once

namespace grayscale::codec {

enum class SimdPath { Scalar, Sse2, Avx2, AvxVnni, Avx512 };
inline constexpr SimdPath kAllPaths[] = {SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2,
                                         SimdPath::AvxVnni, SimdPath::Avx512};

bool PathAvailable(SimdPath path);
SimdPath BestPath();
const char *PathName(SimdPath path);

} // namespace grayscale::codec
