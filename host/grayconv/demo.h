// grayconv demo: every format on a test chart (or the user's image), a table
// and a contact sheet.
#pragma once

#include "command_support.h"

namespace grayconv {

int RunDemo(Context &context, const Arguments &args);

// PSNR in dB of one channel of two Bgra8 levels of the same size; nullopt
// when they are equal.
std::optional<double> ChannelPsnr(const Surface &a, const Surface &b, int channel);
// The same after a small Gaussian blur (sigma 1 pixel) of both: how far apart
// they look from a little distance, where a dithered picture shows its tones.
std::optional<double> BlurredChannelPsnr(const Surface &a, const Surface &b, int channel);

} // namespace grayconv
