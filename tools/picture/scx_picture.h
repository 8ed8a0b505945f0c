// The picture file the viewer reads as "my1.scx": a 10-byte preamble, a 768-byte palette of
// 6-bit red, green, blue values per colour, then 256 x 256 palette indexes, rows top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"

namespace kxl {

inline constexpr std::size_t kScxPreambleSize = 10;
inline constexpr std::size_t kScxPixelCount = kScreenSide * kScreenSide;
inline constexpr std::size_t kScxFileSize = kScxPreambleSize + kPaletteSize + kScxPixelCount;

// Nothing reads the preamble; we write ten zero bytes so that every file we make is the same
// for the same picture.
inline constexpr std::array<std::uint8_t, kScxPreambleSize> kScxPreamble{};

struct ScxPicture {
  std::array<std::uint8_t, kScxPreambleSize> preamble = kScxPreamble;
  Palette palette{};  // 6-bit values, red, green, blue for colour 0, then colour 1, ...
  std::array<std::uint8_t, kScxPixelCount> pixels{};  // pixel (x, y) at y * 256 + x
};

// The nearest 6-bit DAC value to an 8-bit intensity, rounding halves up. It inverts
// expand_6bit exactly: to_6bit(expand_6bit(v)) == v for v in 0..63.
constexpr std::uint8_t to_6bit(std::uint8_t value) {
  return static_cast<std::uint8_t>((value * 63u + 127u) / 255u);
}

// True when the 8-bit intensity is exactly one the display can show.
constexpr bool is_6bit_level(std::uint8_t value) { return expand_6bit(to_6bit(value)) == value; }

std::vector<std::uint8_t> write_scx(const ScxPicture& picture);

// Reads the file as the viewer does: bytes beyond the end of a short file are 0, bytes after
// the 66,314th are ignored, and the preamble is not examined.
ScxPicture read_scx(std::span<const std::uint8_t> bytes);

}  // namespace kxl
