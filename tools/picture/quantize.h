// Reducing a 256 x 256 image to a picture of 256 colours on the display's 6-bit palette.
#pragma once

#include <optional>

#include "tools/picture/image_codecs.h"

namespace kxl {

// The picture that shows the image exactly, when it has at most 256 distinct colours and each
// component is already a level the display can show; palette entries in order of first
// appearance, unused entries black. Otherwise nothing.
std::optional<ScxPicture> map_exact_colours(const RgbImage& image);

// The exact mapping when there is one; otherwise libimagequant chooses 256 colours, limited to
// 6 bits per component, and remaps the image with dithering. The image must be 256 x 256.
ScxPicture quantize_to_picture(const RgbImage& image);

}  // namespace kxl
