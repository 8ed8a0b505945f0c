// Span filler: reads EdgeTable rows first_line..last_line, TextureOffsetTable and Picture;
// writes BackBuffer columns 0..255 of those rows.
#include "viewer/reference/span_filler.h"

#include <algorithm>
#include <utility>

#include "common/fixed_point.h"

namespace kxl {
namespace {

// Where one line's span starts, how many pixels it has, and its start texel.
struct Span {
  std::int32_t start = 0;
  std::int32_t count = 0;
  std::uint16_t base = 0;
};

// Left and right from the two samples, the clip to columns 0..255 and the start texel. A span
// cut at the left border keeps its right end: one pixel longer than the uncut rule.
inline Span find_span(const EdgeRow& row, std::int16_t du_dx, std::int16_t dv_dx) {
  const bool short_right = row.short_edge.x64 > row.long_edge.x64;
  const EdgeSample& right = short_right ? row.short_edge : row.long_edge;
  const EdgeSample& left = short_right ? row.long_edge : row.short_edge;
  const std::int32_t xr = asr(right.x64, 6);  // 10.6 -> whole pixels
  if (xr < 0) return {};
  const std::int32_t xl = asr(left.x64, 6);
  if (xl > 255) return {};
  const std::int32_t xr_clipped = std::min(xr, 255);
  std::uint16_t u = static_cast<std::uint16_t>(left.u << 8);
  std::uint16_t v = static_cast<std::uint16_t>(left.v << 8);
  if (xl >= 0) {
    return {xl, xr_clipped - xl, static_cast<std::uint16_t>(v | (u >> 8))};
  }
  u = wrap_u16(u - mul_lo16(xl, du_dx));
  v = wrap_u16(v - mul_lo16(xl, dv_dx));
  return {0, xr_clipped + 1, static_cast<std::uint16_t>((v & 0xFF00u) | (u >> 8))};
}

}  // namespace

void fill_texture_offsets(ViewerState& state, const TriangleSetup& setup) {
  std::uint16_t au = 0, av = 0;
  std::uint16_t* entry = state.texture_offset_table.data();
  for (std::uint32_t k = 0; k < setup.width; ++k) {
    // The high bytes are the integer parts: row offset above, column offset below.
    entry[k] = static_cast<std::uint16_t>((av & 0xFF00u) | high_byte(au));
    au = wrap_u16(au + setup.du_dx);
    av = wrap_u16(av + setup.dv_dx);
  }
}

// Per line: the choice of sides, two shifts and the clip tests, then a copy loop with no test
// but its count. The texel address is one 16-bit sum, so a carry out of the column byte moves
// into the row, and the row wraps at 256: the picture is one array of 65,536 texels.
void draw_spans(ViewerState& state, const TriangleSetup& setup) {
  const std::uint16_t* offsets = state.texture_offset_table.data();
  const std::uint8_t* picture = state.picture.data();
  std::uint8_t* line = state.back_buffer.data() + std::size_t{setup.first_line} * 256;
  const EdgeRow* row = state.edge_table.data() + setup.first_line;
  // The test for another line comes after a line: first_line == last_line draws one line.
  const EdgeRow* const last = row + std::max(setup.last_line - setup.first_line, 1);
  do {
    const Span span = find_span(*row, setup.du_dx, setup.dv_dx);
    std::uint8_t* out = line + span.start;
    for (std::int32_t k = span.count - 1; k >= 0; --k) {
      out[k] = picture[static_cast<std::uint16_t>(span.base + offsets[k])];
    }
    line += 256;
    ++row;
  } while (row < last);
}

void draw_spans_reference(ViewerState& state, const TriangleSetup& setup) {
  std::int32_t y = setup.first_line;
  do {
    const EdgeRow& row = state.edge_table[static_cast<std::size_t>(y)];
    EdgeSample left = row.short_edge, right = row.long_edge;
    if (row.short_edge.x64 > row.long_edge.x64) std::swap(left, right);
    const std::int32_t xr = asr(right.x64, 6);
    const std::int32_t xl = asr(left.x64, 6);
    if (xr >= 0 && xl <= 255) {
      const std::int32_t xr_clipped = std::min(xr, 255);
      std::int32_t start = xl, count = xr_clipped - xl;
      std::uint16_t u = wrap_u16(left.u * 256), v = wrap_u16(left.v * 256);
      if (xl < 0) {
        start = 0;
        count = xr_clipped + 1;
        u = wrap_u16(u - mul_lo16(xl, setup.du_dx));
        v = wrap_u16(v - mul_lo16(xl, setup.dv_dx));
      }
      const std::int32_t base = high_byte(v) * 256 + high_byte(u);
      for (std::int32_t k = count - 1; k >= 0; --k) {
        const std::uint16_t texel =
            wrap_u16(base + state.texture_offset_table[static_cast<std::size_t>(k)]);
        state.back_buffer[static_cast<std::size_t>(y * 256 + start + k)] = state.picture[texel];
      }
    }
    ++y;
  } while (y < setup.last_line);
}

}  // namespace kxl
