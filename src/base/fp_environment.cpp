/*
 * Defines the one per-thread pointer that links nested FloatingPointScope objects.
 */
#include "base/fp_environment.h"

namespace grayscale {

const PerThreadPointer FloatingPointScope::innermost_;

} // namespace grayscale
