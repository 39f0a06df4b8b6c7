// The kernel families: the scalar reference and its SIMD twins. The widest
// one the CPU and OS support is chosen once per process; tests and benchmarks
// may ask for any available one.
#pragma once

#include <cstdint>

namespace grayscale::codec {

enum class SimdPath { Scalar, Sse2, Avx2, AvxVnni, Avx512 }; // narrowest first
inline constexpr SimdPath kAllPaths[] = {SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2,
                                         SimdPath::AvxVnni, SimdPath::Avx512};

// What the choice rests on, as the CPU answers; 0 where not read (a leaf above
// the highest one, XCR0 without OSXSAVE).
struct CpuidWords {
    uint32_t highestLeaf;  // leaf 0, eax
    uint32_t leaf1Ecx;     // OSXSAVE (bit 27), AVX (bit 28)
    uint32_t leaf7Eax;     // the highest subleaf of leaf 7
    uint32_t leaf7Ebx;     // AVX2 (bit 5), AVX-512 F (16), DQ (17), BW (30)
    uint32_t leaf7Ecx;     // AVX-512 VNNI (bit 11)
    uint32_t leaf7Sub1Eax; // AVX-VNNI (bit 4)
    uint64_t xcr0;         // the register state the OS saves
};

constexpr uint32_t PathBit(SimdPath path) { return 1u << int(path); }
// The paths those words allow, as PathBit flags.
uint32_t PathsAllowedBy(const CpuidWords &cpu);
// The widest path of such flags.
SimdPath WidestOf(uint32_t paths);

bool PathAvailable(SimdPath path);
SimdPath BestPath();
const char *PathName(SimdPath path);

} // namespace grayscale::codec
