#include "codec/kernels.h"
#include "codec/simd/kernel_set.h"
#include "codec/simd/path.h"

#include <cpuid.h>

#include <array>
#include <atomic>
#include <iterator>
#include <utility>

namespace grayscale::codec {

// AVX2 needs the CPU's flag and the OS saving the upper halves of the vector
// registers (XCR0 bits 1 and 2, readable once OSXSAVE is set); AVX-VNNI, on the
// same registers, its own flag besides. AVX-512 (F, DQ, BW and VNNI) needs its
// flags and the OS saving the mask registers and the upper halves of the
// 512-bit ones (XCR0 bits 5 to 7) as well.
uint32_t PathsAllowedBy(const CpuidWords &cpu) {
    // SSE2 is the baseline of every build.
    uint32_t paths = PathBit(SimdPath::Scalar) | PathBit(SimdPath::Sse2);
    constexpr uint32_t kOsXsave = 1u << 27, kAvx = 1u << 28;
    const bool osSavesYmm =
        (cpu.leaf1Ecx & (kOsXsave | kAvx)) == (kOsXsave | kAvx) && (cpu.xcr0 & 6u) == 6u;
    if (!osSavesYmm || cpu.highestLeaf < 7 || (cpu.leaf7Ebx & (1u << 5)) == 0) return paths;
    paths |= PathBit(SimdPath::Avx2);
    if (cpu.leaf7Eax >= 1 && (cpu.leaf7Sub1Eax & (1u << 4)) != 0)
        paths |= PathBit(SimdPath::AvxVnni);
    constexpr uint32_t kAvx512 = 1u << 16 | 1u << 17 | 1u << 30, kAvx512Vnni = 1u << 11;
    if ((cpu.xcr0 & 0xE0u) == 0xE0u && (cpu.leaf7Ebx & kAvx512) == kAvx512 &&
        (cpu.leaf7Ecx & kAvx512Vnni) != 0)
        paths |= PathBit(SimdPath::Avx512);
    return paths;
}

SimdPath WidestOf(uint32_t paths) {
    for (size_t i = std::size(kAllPaths); i-- > 0;)
        if (paths & PathBit(kAllPaths[i])) return kAllPaths[i];
    return SimdPath::Scalar;
}

namespace {

CpuidWords ReadCpuidWords() {
    CpuidWords cpu{};
    unsigned eax, ebx, ecx, edx;
    cpu.highestLeaf = __get_cpuid_max(0, nullptr); // 0 without cpuid
    if (cpu.highestLeaf < 1) return cpu;
    __cpuid(1, eax, ebx, ecx, edx);
    cpu.leaf1Ecx = ecx;
    if (ecx & (1u << 27)) { // xgetbv faults without OSXSAVE
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        cpu.xcr0 = uint64_t(high) << 32 | low;
    }
    if (cpu.highestLeaf < 7) return cpu;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    cpu.leaf7Eax = eax;
    cpu.leaf7Ebx = ebx;
    cpu.leaf7Ecx = ecx;
    if (cpu.leaf7Eax >= 1) {
        __cpuid_count(7, 1, eax, ebx, ecx, edx);
        cpu.leaf7Sub1Eax = eax;
    }
    return cpu;
}

// 0 until read, then kRead and the allowed paths. Any thread may fill it, all
// with the same answer: no lock.
constexpr uint32_t kRead = 1u << 31;
std::atomic<uint32_t> g_allowed{0};

uint32_t AllowedPaths() {
    uint32_t allowed = g_allowed.load(std::memory_order_relaxed);
    if (allowed == 0) {
        allowed = kRead | PathsAllowedBy(ReadCpuidWords());
        g_allowed.store(allowed, std::memory_order_relaxed);
    }
    return allowed;
}

} // namespace

bool PathAvailable(SimdPath path) { return (AllowedPaths() & PathBit(path)) != 0; }

SimdPath BestPath() { return WidestOf(AllowedPaths() & ~kRead); }

namespace {
const KernelSet &SimdKernels(SimdPath path) {
    switch (path) {
    case SimdPath::Avx2: return Avx2Kernels();
    case SimdPath::AvxVnni: return AvxVnniKernels();
    case SimdPath::Avx512: return Avx512Kernels();
    default: return Sse2Kernels();
    }
}
} // namespace

UnpackRowFn UnpackerFor(const FormatInfo &format, SimdPath path) {
    const size_t i = IndexOf(format);
    if (path == SimdPath::Scalar) return kUnpackers[i];
    // Decoding is bound by memory: the AVX-512 path decodes with the AVX2 kernels.
    if (path == SimdPath::Avx512) path = SimdPath::Avx2;
    UnpackRowFn simd = SimdKernels(path).unpack[i];
    return simd ? simd : TableUnpacker(i);
}

PackRowFn PackerFor(const FormatInfo &format, SimdPath path) {
    const size_t i = IndexOf(format);
    return path == SimdPath::Scalar ? kPackers[i] : SimdKernels(path).pack[i];
}

namespace {
// The reference packers over a level.
template <PackRowFn Row> void PackLevelByRows(const PackLevelJob &job) {
    ForEachRun(job, 1, [&](const uint8_t *pixels, uint8_t *packed, uint32_t width) {
        Row(pixels, packed, width, *job.luminance);
    });
}
template <size_t I> constexpr PackLevelFn ScalarLevelPackerAt() {
    if constexpr (kCatalogue[I].encodable)
        return &PackLevelByRows<kPackers[I]>;
    else
        return nullptr;
}
template <size_t... I> constexpr auto MakeScalarLevelPackers(std::index_sequence<I...>) {
    return std::array<PackLevelFn, sizeof...(I)>{ScalarLevelPackerAt<I>()...};
}
constexpr auto kScalarLevelPackers =
    MakeScalarLevelPackers(std::make_index_sequence<kFormatCount>{});
} // namespace

PackLevelFn LevelPackerFor(const FormatInfo &format, uint32_t width, SimdPath path) {
    const size_t i = IndexOf(format);
    return path == SimdPath::Scalar || width < kScalarRowsBelow ? kScalarLevelPackers[i]
                                                                 : SimdKernels(path).packLevel[i];
}

GrayRowFn GrayRowFor(SimdPath path) {
    return path == SimdPath::Scalar ? &GrayRowScalar : SimdKernels(path).gray;
}

const char *PathName(SimdPath path) {
    switch (path) {
    case SimdPath::Scalar: return "scalar";
    case SimdPath::Sse2: return "sse2";
    case SimdPath::Avx2: return "avx2";
    case SimdPath::AvxVnni: return "avxvnni";
    case SimdPath::Avx512: return "avx512";
    }
    return "?";
}

} // namespace grayscale::codec
