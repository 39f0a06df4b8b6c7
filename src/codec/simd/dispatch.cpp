#include "codec/kernels.h"
#include "codec/simd/kernel_set.h"
#include "codec/simd/path.h"

#include <cpuid.h>

namespace grayscale::codec {
namespace {

// AVX2 needs the CPU's flag and the OS saving the upper halves of the vector
// registers (XCR0 bits 1 and 2, readable once OSXSAVE is set); AVX-VNNI, on the
// same registers, its own flag besides. AVX-512 (F, DQ, BW and VNNI) needs its
// flags and the OS saving the mask registers and the upper halves of the
// 512-bit ones (XCR0 bits 5 to 7) as well.
struct CpuVectors {
    bool avx2 = false, avxVnni = false, avx512 = false;
};
CpuVectors CpuAndOsVectors() {
    CpuVectors found;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return found;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return found;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) return found;
    if (__get_cpuid_max(0, nullptr) < 7) return found;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    found.avx2 = (ebx & (1u << 5)) != 0;
    constexpr unsigned kAvx512 = 1u << 16 | 1u << 17 | 1u << 30, kAvx512Vnni = 1u << 11;
    found.avx512 = found.avx2 && (xcr0Low & 0xE0u) == 0xE0u && (ebx & kAvx512) == kAvx512 &&
                   (ecx & kAvx512Vnni) != 0;
    const unsigned subleaves = eax;
    if (found.avx2 && subleaves >= 1) {
        __cpuid_count(7, 1, eax, ebx, ecx, edx);
        found.avxVnni = (eax & (1u << 4)) != 0;
    }
    return found;
}

} // namespace

bool PathAvailable(SimdPath path) {
    static const CpuVectors cpu = CpuAndOsVectors(); // thread-safe once-only initialisation
    switch (path) {
    case SimdPath::Scalar: return true;
    case SimdPath::Sse2: return true; // the baseline of every build
    case SimdPath::Avx2: return cpu.avx2;
    case SimdPath::AvxVnni: return cpu.avxVnni;
    case SimdPath::Avx512: return cpu.avx512;
    }
    return false;
}

SimdPath BestPath() {
    static const SimdPath best = PathAvailable(SimdPath::Avx512)    ? SimdPath::Avx512
                                 : PathAvailable(SimdPath::AvxVnni) ? SimdPath::AvxVnni
                                 : PathAvailable(SimdPath::Avx2)    ? SimdPath::Avx2
                                                                    : SimdPath::Sse2;
    return best;
}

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
