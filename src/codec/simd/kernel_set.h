// The row kernels of one path, indexed like kCatalogue. The SIMD families are
// built in their own translation units (the AVX2 ones with AVX2 code generation),
// which include nothing with inline code of their own outside their namespace,
// so that no AVX2, AVX-VNNI or AVX-512 instruction can reach a function the
// other paths share.
#pragma once

#include "codec/catalogue.h"
#include "codec/simd/path.h"

#include <cstddef>
#include <cstdint>

namespace grayscale::codec {

class Luminance;

// Decodes one row of width pixels into Bgra8 (Bgra16 for a 16-bit gray field).
using UnpackRowFn = void (*)(const uint8_t *packed, uint8_t *pixels, uint32_t width);
// Rows of at least this many output bytes go past the cache: the level they
// belong to is larger still, and writing it through the cache would first read
// every line of it.
constexpr size_t kStreamedRowBytes = 32 * 1024;
// Encodes one row of width Bgra8 pixels into its packed stride, trailing bits 0.
using PackRowFn = void (*)(const uint8_t *pixels, uint8_t *packed, uint32_t width,
                           const Luminance &luminance);
// A whole level of height rows of width Bgra8 pixels, one after another, into
// packed rows packedStride bytes apart; afterRow(context, row), when set, is
// called after each row, in order, once that row is stored (rows after it may
// be stored by then too). The weights' set-up is done once per level, not once
// per row.
struct PackLevelJob {
    const uint8_t *pixels;
    uint8_t *packed;
    uint32_t width, height;
    size_t packedStride;
    const Luminance *luminance;
    void (*afterRow)(void *context, uint32_t row);
    void *context;
};
using PackLevelFn = void (*)(const PackLevelJob &job);
namespace { // internal linkage on purpose: each kernel family has its own copy
// Calls run(pixels, packed, width) for runs of rowsPerRun rows of the job (the
// last may be shorter), each run's rows one row of rowsPerRun times the width,
// then the job's afterRow for each of its rows. Runs of more than one row are
// for rows that follow one another in both buffers (RowsPerRun).
template <class Run>
inline void ForEachRun(const PackLevelJob &job, uint32_t rowsPerRun, const Run &run) {
    for (uint32_t y = 0; y < job.height;) {
        const uint32_t rows = rowsPerRun < job.height - y ? rowsPerRun : job.height - y;
        run(job.pixels + size_t(y) * job.width * 4, job.packed + y * job.packedStride,
            rows * job.width);
        for (const uint32_t end = y + rows; y < end; ++y)
            if (job.afterRow) job.afterRow(job.context, y);
    }
}
// The rows to pack as one where a level's rows are narrower than a block of
// blockPixels and follow one another in both buffers (each packed row ends on a
// byte, and no byte lies between them): enough to fill a block. 1 otherwise.
template <uint32_t Bits>
inline uint32_t RowsPerRun(const PackLevelJob &job, uint32_t blockPixels) {
    if (job.width == 0 || job.width >= blockPixels || size_t(job.width) * Bits % 8 != 0 ||
        job.packedStride != size_t(job.width) * Bits / 8)
        return 1;
    return (blockPixels + job.width - 1) / job.width;
}
} // namespace
// The gray values of count Bgra8 pixels, without the equal-channel copy.
using GrayRowFn = void (*)(const Luminance &luminance, const uint8_t *bgra, uint8_t *gray,
                           uint32_t count);

struct KernelSet {
    UnpackRowFn unpack[kFormatCount]; // null where the path has no unpacker of its own
    PackRowFn pack[kFormatCount];     // null for the formats that are not encodable
    PackLevelFn packLevel[kFormatCount]; // the same kernels over a whole level
    GrayRowFn gray;
};

// The formats the SIMD paths unpack with vector code: 4, 8 or 16 bits per pixel.
constexpr bool HasSimdUnpacker(const FormatInfo &f) { return f.BitsPerPixel() >= 4; }

// Defined by the SIMD translation units; call only where the path is available.
const KernelSet &Sse2Kernels();
const KernelSet &Avx2Kernels();
const KernelSet &AvxVnniKernels();
const KernelSet &Avx512Kernels();
// The gray row kernel of a path (the reference one for Scalar); path must be available.
GrayRowFn GrayRowFor(SimdPath path);
// Per-byte table unpackers for the formats of 1 and 2 bits per pixel (null for
// the others), shared by the SIMD paths.
UnpackRowFn TableUnpacker(size_t formatIndex);

} // namespace grayscale::codec
