// Laying out and reading the bytes of a .scx picture.
#include "tools/picture/scx_picture.h"

#include <algorithm>

namespace kxl {

// Converts between a picture in memory and its file form: preamble, palette, then pixels, back to
// back with no padding or length fields, so both directions must keep the same order.
std::vector<std::uint8_t> write_scx(const ScxPicture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kPictureFileSize);
  bytes.insert(bytes.end(), picture.preamble.begin(), picture.preamble.end());
  bytes.insert(bytes.end(), picture.palette.begin(), picture.palette.end());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

ScxPicture read_scx(std::span<const std::uint8_t> bytes) {
  // The zeroed full-size buffer lets the three copies below ignore the input's length: 778 bytes
  // fill preamble and palette, and the pixels stay 0.
  std::array<std::uint8_t, kPictureFileSize> file{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), kPictureFileSize), file.begin());
  ScxPicture picture;
  auto next = file.begin();
  std::copy_n(next, kPicturePreambleSize, picture.preamble.begin());
  next += kPicturePreambleSize;
  std::copy_n(next, kPaletteSize, picture.palette.begin());
  next += kPaletteSize;
  std::copy_n(next, kPicturePixelCount, picture.pixels.begin());
  return picture;
}

}  // namespace kxl
