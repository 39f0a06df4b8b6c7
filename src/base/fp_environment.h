// The floating-point environment the plug-in's arithmetic is defined for: SSE
// exceptions masked, round to nearest, denormals kept (MXCSR 0x1F80). A host
// built with other tools may call in with other settings (some unmask the
// invalid-operation and divide-by-zero traps, or flush denormals); results
// would then differ or a NaN weight would trap. Every entry point from the
// host runs under one of the two scopes below, which give the host its own
// value back on every way out.
#pragma once

#include "base/per_thread.h"

#include <xmmintrin.h>

#include <cstdint>

namespace grayscale {

// Around a call into the host's code (a host service): whatever the host
// leaves in MXCSR does not reach the plug-in's arithmetic after it.
class KeepMxcsrScope {
public:
    KeepMxcsrScope() : saved_(_mm_getcsr()) {}
    ~KeepMxcsrScope() { _mm_setcsr(saved_); }
    KeepMxcsrScope(const KeepMxcsrScope &) = delete;
    KeepMxcsrScope &operator=(const KeepMxcsrScope &) = delete;

protected:
    unsigned Saved() const { return saved_; }

private:
    unsigned saved_;
};

// The entry points whose work never runs the host's code but through its
// service table (the codec's): nothing to record, no thread-local storage
// touched, which is most of the fixed cost of converting a small texture.
class PluginMxcsrScope : public KeepMxcsrScope {
public:
    static constexpr unsigned kPluginMxcsr = 0x1F80;

    PluginMxcsrScope() { _mm_setcsr(kPluginMxcsr); }
};

// Every other entry point (the page's messages, the life cycle): it also
// records the host's value for a modal loop the work may run.
class FloatingPointScope : public PluginMxcsrScope {
public:
    FloatingPointScope() : outer_(Innermost()) { innermost_.Set(this); }
    ~FloatingPointScope() { innermost_.Set(outer_); }

    // The host's value at the innermost recording entry on this thread; the
    // current value outside every such scope.
    static unsigned HostMxcsr() { return Innermost() ? Innermost()->Saved() : _mm_getcsr(); }

private:
    static const FloatingPointScope *Innermost() {
        return static_cast<const FloatingPointScope *>(innermost_.Get());
    }
    static const PerThreadPointer innermost_; // this thread's innermost scope

    const FloatingPointScope *outer_;
};

// Around a call that runs the host's code from inside the plug-in (a modal
// loop dispatches the host's window messages): the host's own value for its
// duration, the plug-in's again afterwards.
class HostFloatingPointScope : private KeepMxcsrScope {
public:
    HostFloatingPointScope() { _mm_setcsr(FloatingPointScope::HostMxcsr()); }
};

// Around the C++ runtime's library code that takes a float of any bits on the
// x87 unit (formatting a number as text): some hosts call in with the x87
// traps unmasked, and a signalling NaN would trap there. Masks them for the
// scope, then gives back the whole x87 environment, nothing raised left pending.
class X87MaskedScope {
public:
    X87MaskedScope() {
        __asm__ volatile("fnstenv %0\n\tfldcw %1" : "=m"(saved_) : "m"(kMasked) : "memory");
    }
    ~X87MaskedScope() { __asm__ volatile("fldenv %0" : : "m"(saved_) : "memory"); }
    X87MaskedScope(const X87MaskedScope &) = delete;
    X87MaskedScope &operator=(const X87MaskedScope &) = delete;

private:
    static constexpr uint16_t kMasked = 0x037F; // all masked, round to nearest
    struct {
        uint32_t words[7]; // fnstenv's image: control, status and tag words and the last instruction
    } saved_;
};

} // namespace grayscale
