// Decoding PNG and JPEG files into 8-bit sRGB pixels, and encoding a .scx picture as PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/tool_error.h"
#include "tools/picture/scx_picture.h"

namespace kxl {

// 8-bit sRGB, three bytes per pixel (red, green, blue), rows top to bottom.
struct RgbImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Larger images are refused rather than decoded into gigabytes of memory.
inline constexpr std::size_t kMaxDecodedPixels = std::size_t{1} << 26;

// Decodes a whole PNG or JPEG file, recognised by its first bytes, not its name. PNG of any bit
// depth and colour type is accepted; transparent pixels are composited over black (see the .cpp).
// Throws ToolError, with a one-line reason and no file name, for anything else or a damaged
// file.
RgbImage decode_image(std::span<const std::uint8_t> file);

// The picture as a 256 x 256 PNG with an 8-bit palette: the indexes are kept, each 6-bit palette
// value expanded to 8 bits exactly as the display shows it.
std::vector<std::uint8_t> encode_png(const ScxPicture& picture);

}  // namespace kxl
