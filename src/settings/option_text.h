// Option text such as "+FourCC G4 +red 0.5", applied to a parameter record in place.
#pragma once

#include <grayscale/plugin_api.h>

namespace grayscale {

void ApplyOptionText(CompressParams &params, const char *text);

} // namespace grayscale
