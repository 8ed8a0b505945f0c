// The patterned picture file ("my1.scx") the viewer's tests and benchmarks run over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/picture_file.h"

namespace kxl::test_support {

// Texel (u, v): neighbours in a row differ by 3, in a column by 7 (mod 256), so a texel one
// row or column off shows.
constexpr std::uint8_t texel_pattern(std::uint32_t u, std::uint32_t v) {
  return static_cast<std::uint8_t>((u * 3 + v * 7 + (u * v >> 5)) & 255);
}

// A picture file of `length` bytes (cut or whole): preamble "PQRSTUVWXY", palette entry c
// (c & 63, (c >> 2) & 63, 63 - (c & 63)), pixel (u, v) texel_pattern(u, v).
std::vector<std::uint8_t> picture_file(std::size_t length = kPictureFileSize);

}  // namespace kxl::test_support
