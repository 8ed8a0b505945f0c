// Cropping and scaling a decoded image to the 256 x 256 of the screen.
#pragma once

#include "tools/picture/image_codecs.h"

namespace kxl {

// The centred square of the image with the side of its shorter dimension, scaled to 256 x 256.
// The filter is a separable triangle whose width follows the scale: an area average when
// shrinking, bilinear interpolation when enlarging. It works in linear light. An image that is
// already 256 x 256 is returned unchanged.
RgbImage fit_to_screen(const RgbImage& image);

}  // namespace kxl
