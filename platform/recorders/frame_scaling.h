// Whole-number nearest-neighbour enlargement of the frame, for recordings: every pixel becomes a
// scale x scale square, so pixels stay square and sharp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kxl {

namespace scaling_detail {

// One source row as `scale` copies of each converted pixel; a constant `Scale` (0: `scale`)
// lets the copies be plain stores instead of a fill call per pixel.
template <std::size_t Scale, typename Out, typename Convert>
void scale_row(const std::uint8_t* row, std::size_t width, std::size_t scale, Out* out,
               Convert& convert) {
  const std::size_t copies = Scale != 0 ? Scale : scale;
  for (std::size_t x = 0; x < width; ++x) out = std::fill_n(out, copies, convert(row[x]));
}

}  // namespace scaling_detail

// Writes rows [top, top + height) and columns [left, left + width) of a frame of `source_side`
// pixels a row, each pixel as `scale` x `scale` copies of `convert(pixel)`, to `out` with
// `out_pitch` elements a row; the first output row is the first scaled row of `top`.
template <typename Out, typename Convert>
void scale_rectangle(const std::uint8_t* source, std::size_t source_side, std::size_t left,
                     std::size_t top, std::size_t width, std::size_t height, std::size_t scale,
                     Out* out, std::size_t out_pitch, Convert convert) {
  using scaling_detail::scale_row;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = source + (top + y) * source_side + left;
    Out* first = out + y * scale * out_pitch;
    switch (scale) {
      case 1:
        scale_row<1>(row, width, scale, first, convert);
        break;
      case 2:
        scale_row<2>(row, width, scale, first, convert);
        break;
      case 3:
        scale_row<3>(row, width, scale, first, convert);
        break;
      case 4:
        scale_row<4>(row, width, scale, first, convert);
        break;
      default:
        scale_row<0>(row, width, scale, first, convert);
        break;
    }
    for (std::size_t copy = 1; copy < scale; ++copy) {
      std::copy_n(first, width * scale, first + copy * out_pitch);
    }
  }
}

}  // namespace kxl
