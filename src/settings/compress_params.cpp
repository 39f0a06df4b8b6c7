#include "settings/compress_params.h"

namespace grayscale {

CompressParams &CurrentParams() {
    static CompressParams current{}; // all zero: refused by every consumer until loaded
    return current;
}

} // namespace grayscale
