// Laying out and reading the bytes of a .scx picture.
#include "tools/picture/scx_picture.h"

#include <algorithm>

namespace kxl {

std::vector<std::uint8_t> write_scx(const ScxPicture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kScxFileSize);
  bytes.insert(bytes.end(), picture.preamble.begin(), picture.preamble.end());
  bytes.insert(bytes.end(), picture.palette.begin(), picture.palette.end());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

ScxPicture read_scx(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kScxFileSize> file{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), kScxFileSize), file.begin());
  ScxPicture picture;
  auto next = file.begin();
  std::copy_n(next, kScxPreambleSize, picture.preamble.begin());
  next += kScxPreambleSize;
  std::copy_n(next, kPaletteSize, picture.palette.begin());
  next += kPaletteSize;
  std::copy_n(next, kScxPixelCount, picture.pixels.begin());
  return picture;
}

}  // namespace kxl
