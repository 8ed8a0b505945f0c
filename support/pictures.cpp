/*
 * Lays out a patterned picture at its full size, preamble, palette and pixels, and only then cuts
 * it to the length asked for.
 */
#include "support/pictures.h"

namespace kxl::test_support {

std::vector<std::uint8_t> picture_file(std::size_t length) {
  std::vector<std::uint8_t> bytes(kPictureFileSize);
  for (std::size_t i = 0; i < kPicturePreambleSize; ++i)
    bytes[i] = static_cast<std::uint8_t>('P' + i);
  for (std::size_t c = 0; c < 256; ++c) {
    bytes[kPaletteOffset + 3 * c] = static_cast<std::uint8_t>(c & 63);
    bytes[kPaletteOffset + 3 * c + 1] = static_cast<std::uint8_t>((c >> 2) & 63);
    bytes[kPaletteOffset + 3 * c + 2] = static_cast<std::uint8_t>(63 - (c & 63));
  }
  for (std::uint32_t v = 0; v < kPictureSide; ++v) {
    for (std::uint32_t u = 0; u < kPictureSide; ++u) {
      bytes[kPicturePixelOffset + v * kPictureSide + u] = texel_pattern(u, v);
    }
  }
  // Resizing comes last so that the loops can write at their full offsets however short the result
  // is.
  bytes.resize(length);
  return bytes;
}

}  // namespace kxl::test_support
