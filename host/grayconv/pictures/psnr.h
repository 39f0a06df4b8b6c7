// How close two pictures are: PSNR of one channel, plainly and as seen from a
// little distance (after a small blur), where dithered dots merge into tones.
#pragma once

#include "pictures/image.h"

#include <optional>

namespace grayconv {

// PSNR in dB of one channel of two Bgra8 levels of the same size; nullopt
// when they are equal.
std::optional<double> ChannelPsnr(const Surface &a, const Surface &b, int channel);
// The same after a small Gaussian blur (sigma 1 pixel) of both: how far apart
// they look from a little distance, where a dithered picture shows its tones.
std::optional<double> BlurredChannelPsnr(const Surface &a, const Surface &b, int channel);

} // namespace grayconv
