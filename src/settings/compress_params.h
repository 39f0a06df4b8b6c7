// The parameter record's defaults.
#pragma once

#include <grayscale/plugin_api.h>

namespace grayscale {

// The only copy of the defaults: 8-bit gray with luminance weights that sum to 1.0f.
inline constexpr CompressParams DefaultCompressParams = {
    CompressParamsSize, KX_FOURCC('G', '8', ' ', ' '), 0.3086f, 0.6094f, 0.0820f};

} // namespace grayscale
