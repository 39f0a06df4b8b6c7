#include "codec/kernels.h"
#include "codec/simd/kernel_set.h"
#include "codec/simd/path.h"

#include <cpuid.h>

namespace grayscale::codec {
namespace {

// AVX2 needs the CPU's flag and the OS saving the upper halves of the vector
// registers (XCR0 bits 1 and 2, readable once OSXSAVE is set).
bool CpuAndOsHaveAvx2() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

} // namespace

bool PathAvailable(SimdPath path) {
    switch (path) {
    case SimdPath::Scalar: return true;
    case SimdPath::Sse2: return true; // the baseline of every build
    case SimdPath::Avx2: {
        static const bool available = CpuAndOsHaveAvx2(); // thread-safe once-only initialisation
        return available;
    }
    }
    return false;
}

SimdPath BestPath() {
    static const SimdPath best = PathAvailable(SimdPath::Avx2) ? SimdPath::Avx2 : SimdPath::Sse2;
    return best;
}

namespace {
const KernelSet &SimdKernels(SimdPath path) {
    return path == SimdPath::Avx2 ? Avx2Kernels() : Sse2Kernels();
}
} // namespace

UnpackRowFn UnpackerFor(const FormatInfo &format, SimdPath path) {
    const size_t i = IndexOf(format);
    if (path == SimdPath::Scalar) return kUnpackers[i];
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
    }
    return "?";
}

} // namespace grayscale::codec
