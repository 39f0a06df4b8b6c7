// Built with AVX2 code generation; entered only when the CPU and OS support it.
#include "codec/simd/kernel_set.h"
#include "codec/simd/rows.h"
#include "codec/simd/vec_avx2.h"

namespace grayscale::codec {

const KernelSet &Avx2Kernels() {
    static constexpr KernelSet kSet = MakeKernelSet<Avx2>();
    return kSet;
}

} // namespace grayscale::codec
