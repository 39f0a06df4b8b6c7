// Built with AVX-512 code generation; entered only when the CPU and OS support it.
#include "codec/simd/kernel_set.h"
#include "codec/simd/rows.h"
#include "codec/simd/vec_avx512.h"

namespace grayscale::codec {

const KernelSet &Avx512Kernels() {
    static constexpr KernelSet kSet = MakeKernelSet<Avx512>();
    return kSet;
}

} // namespace grayscale::codec
