// Option text such as "+FourCC G4 +red 0.5", applied to a parameter record in place.
#pragma once

#include <grayscale/plugin_api.h>

namespace grayscale {

// Keywords "+FourCC", "+red"/"+x", "+green"/"+y", "+blue"/"+z", any ASCII case, each
// followed by its value; other tokens are ignored. Never fails; null text changes nothing.
void ApplyOptionText(CompressParams &params, const char *text);

} // namespace grayscale
