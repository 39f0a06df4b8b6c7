// The flags of resizing, the mip chain and its alpha care, checked before any
// work: the filter options, -keepcoverage and --background.
#pragma once

#include "commands/cli.h"
#include "pictures/resample.h"

#include <optional>

namespace grayconv {

// -if, -srgb, -sepalpha, -wrap and -mirror; UsageError for an unknown filter
// or -wrap with -mirror.
FilterOptions FilterOptionsFrom(const Arguments &args);
// -keepcoverage REF, 0 < REF < 1; UsageError otherwise.
std::optional<double> CoverageFrom(const Arguments &args);
// --background RRGGBB; UsageError for anything but six hex digits (with an optional #).
std::optional<uint32_t> BackgroundFrom(const Arguments &args);

extern const OptionDef kFilterOption, kSrgbOption, kSepAlphaOption, kWrapOption, kMirrorOption, kCoverageOption;

} // namespace grayconv
