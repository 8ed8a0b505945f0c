// Laying out and reading the bytes of a .scx picture.
#include "tools/picture/scx_picture.h"

#include <algorithm>

#include "common/shown_text.h"
#include "common/tool_error.h"

namespace kxl {

// The parts follow one another with no padding or header: 10 bytes of preamble, 768 of palette
// (256 colours of 3 bytes) and 65,536 of pixels make 66,314.
std::vector<std::uint8_t> write_scx(const ScxPicture& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kPictureFileSize);
  bytes.insert(bytes.end(), picture.preamble.begin(), picture.preamble.end());
  bytes.insert(bytes.end(), picture.palette.begin(), picture.palette.end());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return bytes;
}

bool is_scx_size(std::uint64_t size) { return size == kPictureFileSize; }

std::string scx_size_refusal(std::uint64_t size) {
  return "not a .scx picture: it has " + grouped(size) + (size == 1 ? " byte" : " bytes") +
         ", a .scx picture has exactly " + grouped(kPictureFileSize);
}

ScxPicture read_scx(std::span<const std::uint8_t> bytes) {
  // read_scx_file tests the size the file had when opened, but a read that ends early returns
  // fewer bytes, so the bytes in hand are counted here. The unchecked copies below rely on it.
  if (!is_scx_size(bytes.size())) throw ToolError(scx_size_refusal(bytes.size()));
  ScxPicture picture;
  auto next = bytes.begin();
  std::copy_n(next, kPicturePreambleSize, picture.preamble.begin());
  next += kPicturePreambleSize;
  std::copy_n(next, kPaletteSize, picture.palette.begin());
  // The pixels start at offset 778, after 10 + 768 bytes.
  next += kPaletteSize;
  std::copy_n(next, kPicturePixelCount, picture.pixels.begin());
  return picture;
}

}  // namespace kxl
