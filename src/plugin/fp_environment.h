// The floating-point environment the plug-in's arithmetic is defined for: SSE
// exceptions masked, round to nearest, denormals kept (MXCSR 0x1F80). A host
// built with other tools may call in with other settings (some unmask the
// invalid-operation and divide-by-zero traps, or flush denormals); results
// would then differ or a NaN weight would trap. Every entry point from the
// host runs under this scope, which gives the host its own value back on every
// way out.
#pragma once

#include <xmmintrin.h>

namespace grayscale {

class FloatingPointScope {
public:
    static constexpr unsigned kPluginMxcsr = 0x1F80;

    FloatingPointScope() : saved_(_mm_getcsr()) { _mm_setcsr(kPluginMxcsr); }
    ~FloatingPointScope() { _mm_setcsr(saved_); }
    FloatingPointScope(const FloatingPointScope &) = delete;
    FloatingPointScope &operator=(const FloatingPointScope &) = delete;

private:
    unsigned saved_;
};

} // namespace grayscale
