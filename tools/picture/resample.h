// Cropping and scaling a decoded image to a square: the 256 x 256 of the screen, or a thumbnail's.
#pragma once

#include "tools/picture/image_codecs.h"

namespace kxl {

// The centred square of the image with the side of its shorter dimension, scaled to 256 x 256.
// The filter is a separable triangle whose width follows the scale: an area average when
// shrinking, bilinear interpolation when enlarging. It works in linear light. An image that is
// already 256 x 256 is returned unchanged.
RgbImage fit_to_screen(const RgbImage& image);
// The same to `side` x `side` (at least 1).
RgbImage fit_to_square(const RgbImage& image, std::size_t side);

}  // namespace kxl
