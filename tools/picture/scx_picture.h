// The picture tool's form of a picture file ("my1.scx", laid out in common/picture_file.h) and
// its reading and writing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/picture_file.h"
#include "platform/display.h"

namespace kxl {

// The viewer reads the preamble but never examines it. The tool's pictures carry ten zero
// bytes there, so that the same picture always gives the same file; a picture read from a
// file keeps the preamble it had.
inline constexpr std::array<std::uint8_t, kPicturePreambleSize> kScxPreamble{};

struct ScxPicture {
  std::array<std::uint8_t, kPicturePreambleSize> preamble = kScxPreamble;
  Palette palette{};  // 6-bit values, red, green, blue for colour 0, then colour 1, ...
  std::array<std::uint8_t, kPicturePixelCount> pixels{};  // pixel (x, y) at y * 256 + x
};

// The nearest 6-bit DAC value to an 8-bit intensity, rounding halves up. It inverts
// expand_6bit exactly: to_6bit(expand_6bit(v)) == v for v in 0..63.
constexpr std::uint8_t to_6bit(std::uint8_t value) {
  return static_cast<std::uint8_t>((value * 63u + 127u) / 255u);
}

// True when the 8-bit intensity is exactly one the display can show.
constexpr bool is_6bit_level(std::uint8_t value) { return expand_6bit(to_6bit(value)) == value; }

std::vector<std::uint8_t> write_scx(const ScxPicture& picture);

// A .scx picture has no signature and no size fields: its size, exactly kPictureFileSize
// (66,314) bytes, is all that tells one. The viewer reads a short "my1.scx" as far as it goes;
// the tool, whose output must be a faithful conversion, refuses any other size.
bool is_scx_size(std::uint64_t size);
// "not a .scx picture: it has N bytes, a .scx picture has exactly 66,314", for a size that is not.
std::string scx_size_refusal(std::uint64_t size);

// Reads all 65,536 pixels, the last one too, which the viewer leaves out; the preamble is not
// examined. Throws ToolError (scx_size_refusal) for bytes of any other size.
ScxPicture read_scx(std::span<const std::uint8_t> bytes);

}  // namespace kxl
