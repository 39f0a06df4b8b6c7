// Built with AVX2 and AVX-VNNI code generation; entered only when the CPU and
// OS support both.
#include "codec/simd/kernel_set.h"
#include "codec/simd/rows.h"
#include "codec/simd/vec_avxvnni.h"

namespace grayscale::codec {

const KernelSet &AvxVnniKernels() {
    static constexpr KernelSet kSet = MakeKernelSet<AvxVnni>();
    return kSet;
}

} // namespace grayscale::codec
