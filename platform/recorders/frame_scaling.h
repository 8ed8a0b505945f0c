// Whole-number nearest-neighbour enlargement of the frame, for recordings: every pixel becomes a
// scale x scale square, so pixels stay square and sharp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kxl {

// Writes rows [top, top + height) and columns [left, left + width) of a frame of `source_side`
// pixels a row, each pixel as `scale` x `scale` copies of `convert(pixel)`, to `out` with
// `out_pitch` elements a row; the first output row is the first scaled row of `top`.
template <typename Out, typename Convert>
void scale_rectangle(const std::uint8_t* source, std::size_t source_side, std::size_t left,
                     std::size_t top, std::size_t width, std::size_t height, std::size_t scale,
                     Out* out, std::size_t out_pitch, Convert convert) {
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = source + (top + y) * source_side + left;
    Out* first = out + y * scale * out_pitch;
    Out* o = first;
    for (std::size_t x = 0; x < width; ++x) o = std::fill_n(o, scale, convert(row[x]));
    for (std::size_t copy = 1; copy < scale; ++copy) {
      std::copy_n(first, width * scale, first + copy * out_pitch);
    }
  }
}

}  // namespace kxl
