// The FourCCs the tests name, spelt out once here and not taken from the
// plug-in's catalogue, so that a wrong code there shows up as a failure.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace fourcc_codes {

inline constexpr uint32_t kG1 = KX_FOURCC('G', '1', ' ', ' ');
inline constexpr uint32_t kG8 = KX_FOURCC('G', '8', ' ', ' ');
inline constexpr uint32_t kG16 = KX_FOURCC('G', '1', '6', ' ');
inline constexpr uint32_t kA4 = KX_FOURCC('A', '4', ' ', ' ');

} // namespace fourcc_codes
