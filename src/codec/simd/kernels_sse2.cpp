/*
 * Instantiates the shared row kernels for 16-byte vectors as one compile-time table, returned by
 * reference.
 */
#include "codec/simd/kernel_set.h"
#include "codec/simd/rows.h"
#include "codec/simd/vec_sse2.h"

namespace grayscale::codec {

const KernelSet &Sse2Kernels() {
    static constexpr KernelSet kSet = MakeKernelSet<Sse2>();
    return kSet;
}

} // namespace grayscale::codec
