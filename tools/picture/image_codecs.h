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

// Larger images are refused by their header, rather than decoded into gigabytes of memory.
inline constexpr std::size_t kMaxDecodedPixels = std::size_t{1} << 26;
// Nor is a larger image file read: a PNG stored without compression at 16 bits a channel with
// alpha takes 8 bytes a pixel, and its rows' filter bytes and the blocks' headers take far less
// than one more, so no image within the pixel limit needs more.
inline constexpr std::uint64_t kLargestImageFileBytes = std::uint64_t{kMaxDecodedPixels} * 9;
// What tells a PNG or a JPEG: its first bytes.
inline constexpr std::size_t kImageSignatureSize = 8;

// Throws ToolError when a file of `size` bytes that starts with `head` (its first
// kImageSignatureSize bytes, or all of a shorter file) cannot be an image decode_image takes:
// empty, too large, or neither a PNG nor a JPEG. Checked before the rest of the file is read.
void check_image_file(std::span<const std::uint8_t> head, std::uint64_t size);

// Decodes a whole PNG or JPEG file, recognised by its first bytes, not its name. PNG of any bit
// depth and colour type is accepted; transparent pixels are composited over black (see the .cpp).
// Throws ToolError, with a one-line reason and no file name, for anything else or a damaged
// file.
RgbImage decode_image(std::span<const std::uint8_t> file);

// An image of at most 256 colours as a PNG with an 8-bit palette: `pixels` holds width x height
// palette indexes, row after row, and `colormap` red, green and blue for each colour in turn.
// Throws ToolError when libpng cannot encode it.
std::vector<std::uint8_t> encode_indexed_png(std::size_t width, std::size_t height,
                                             std::span<const std::uint8_t> colormap,
                                             std::span<const std::uint8_t> pixels);

// An 8-bit sRGB image as a PNG of three channels. Throws ToolError when libpng cannot encode it.
std::vector<std::uint8_t> encode_rgb_png(const RgbImage& image);

// The picture as a 256 x 256 PNG with an 8-bit palette: the indexes are kept, each 6-bit palette
// value expanded to 8 bits exactly as the display shows it.
std::vector<std::uint8_t> encode_png(const ScxPicture& picture);

}  // namespace kxl
