// Triangle set-up. Every slope is a lookup in the quotient tables; nothing here divides.
#include "viewer/reference/triangle_setup.h"

#include <algorithm>
#include <utility>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/object_image.h"
#include "viewer/raster/quotient_tables.h"

namespace kxl {
namespace {

// The address comes straight from a FaceRecord, so relocate_faces must already have turned the
// record's vertex indices into linear addresses.
EdgeEnd fetch(const FlatMemory& flat, std::uint32_t vertex) {
  const std::uint8_t* record = flat.at(vertex);
  return {read_i16_le(record + vertex_field::sx), read_i16_le(record + vertex_field::sy),
          record[vertex_field::env_u], record[vertex_field::env_v]};
}

inline void walk_edge_in(EdgeRow* edge_table, const std::uint8_t* q64, const std::uint8_t* q256,
                         EdgeSlot slot, const EdgeEnd& upper, const EdgeEnd& lower,
                         std::int32_t first_row, std::int32_t last_row) {
  // Divisor and dividend are both upper minus lower, so the signs cancel and each quotient is the
  // step for one line down. From (10, 20) to (40, 80) rise is -60 and the x difference -30: dx =
  // trunc(-30 * 64 / -60) = 32, half a pixel in 10.6. A level edge has rise 0, whose table row is
  // all zeros, so its slopes are 0.
  const std::int32_t rise = upper.y - lower.y;  // -256..0
  const std::int16_t dx = quotient(q64, rise, upper.x - lower.x);
  const std::int16_t du = quotient(q256, rise, upper.u - lower.u);
  const std::int16_t dv = quotient(q256, rise, upper.v - lower.v);
  std::uint16_t x = wrap_u16(upper.x * 64);  // whole pixels -> 10.6
  std::uint16_t u = static_cast<std::uint16_t>(upper.u << 8);
  std::uint16_t v = static_cast<std::uint16_t>(upper.v << 8);
  if (upper.y < 0) {
    // Moved to line 0 by -y steps at once: the low 16 bits of each product.
    x = wrap_u16(x - mul_lo16(upper.y, dx));
    u = wrap_u16(u - mul_lo16(upper.y, du));
    v = wrap_u16(v - mul_lo16(upper.y, dv));
  }
  EdgeRow* row = edge_table + first_row;
  // last_row is written as well. The loop ends on equality, so a last_row below first_row - 1
  // would run past the table.
  EdgeRow* const end = edge_table + last_row + 1;
  for (; row != end; ++row) {
    (*row).*slot = EdgeSample{high_byte(v), high_byte(u), static_cast<std::int16_t>(x)};
    x = wrap_u16(x + dx);
    u = wrap_u16(u + du);
    v = wrap_u16(v + dv);
  }
}

std::optional<TriangleSetup> measure_gradients_in(const EdgeRow* edge_table,
                                                  const std::uint8_t* q256, TriangleSetup setup) {
  const EdgeRow& row = edge_table[setup.middle_line];
  const bool short_right = row.short_edge.x64 > row.long_edge.x64;
  const EdgeSample& right = short_right ? row.short_edge : row.long_edge;
  const EdgeSample& left = short_right ? row.long_edge : row.short_edge;
  // Each side drops its fraction before the subtraction: x64 values 640 and 700 are both pixel 10,
  // giving width 0 and no triangle. Since right is the larger x64, the width is never negative,
  // and the limit of 255 keeps it a valid divisor for the table.
  const std::int32_t width = asr(right.x64, 6) - asr(left.x64, 6);  // 10.6 -> whole pixels
  if (width == 0 || width > 255) return std::nullopt;
  setup.width = static_cast<std::uint16_t>(width);
  // With width 10 and u going from 20 to 60, du_dx = 40 * 256 / 10 = 1024, four texels per pixel
  // in 8.8.
  setup.du_dx = quotient(q256, width, right.u - left.u);
  setup.dv_dx = quotient(q256, width, right.v - left.v);
  return setup;
}

}  // namespace

std::optional<TriangleSetup> set_up_triangle(ViewerState& state, std::uint32_t face) {
  const std::uint8_t* record = state.flat.at(face);
  // The order b, a, c decides which of two vertices with equal y comes first.
  EdgeEnd v0 = fetch(state.flat, read_u32_le(record + face_field::b));
  EdgeEnd v1 = fetch(state.flat, read_u32_le(record + face_field::a));
  EdgeEnd v2 = fetch(state.flat, read_u32_le(record + face_field::c));

  if (v0.y == v1.y && v1.y == v2.y) return std::nullopt;
  // These tests drop a face only when all three vertices lie beyond the same border. One that
  // passes can still miss the screen, and its spans then come out empty in the span filler.
  if (v0.x < 0 && v1.x < 0 && v2.x < 0) return std::nullopt;
  if (v0.x > 255 && v1.x > 255 && v2.x > 255) return std::nullopt;
  if (v0.y < 0 && v1.y < 0 && v2.y < 0) return std::nullopt;
  if (v0.y > 255 && v1.y > 255 && v2.y > 255) return std::nullopt;
  // An unprojectable vertex carries an sx outside this range, so it ends here too.
  if (!x_in_range(v0.x) || !x_in_range(v1.x) || !x_in_range(v2.x)) return std::nullopt;

  // The comparisons are strict, so equal vertices are not swapped with each other, but a swap with
  // the third can still reverse them: b, a, c at y = 20, 20, 10 end as c, a, b. The sequence of
  // the three swaps therefore matters as much as the fetch order.
  if (v0.y > v1.y) std::swap(v0, v1);
  if (v0.y > v2.y) std::swap(v0, v2);
  if (v1.y > v2.y) std::swap(v1, v2);
  // The x differences tested below are upper minus lower, the same ones walk_edge_in uses as
  // dividends, so the sign matters if the permitted range is not symmetric.
  const EdgeEnd& top = v0;
  const EdgeEnd& middle = v1;
  const EdgeEnd& bottom = v2;
  // The long edge is the tallest, so its height bounds all three rows of the tables used.
  if (bottom.y - top.y > kTallestFaceRows || !difference_in_range(top.x - bottom.x) ||
      !difference_in_range(top.x - middle.x) || !difference_in_range(middle.x - bottom.x)) {
    return std::nullopt;
  }

  TriangleSetup setup;
  // The rejections above leave top.y at most 255 and bottom.y at least 0, so first <= mid <= last
  // holds after clipping, as the walks below need.
  const std::int32_t first = std::max<std::int32_t>(top.y, 0);
  const std::int32_t last = std::min<std::int32_t>(bottom.y, 255);
  const std::int32_t mid = std::clamp<std::int32_t>(middle.y, 0, 255);
  setup.first_line = static_cast<std::uint8_t>(first);
  setup.last_line = static_cast<std::uint8_t>(last);
  setup.middle_line = static_cast<std::uint8_t>(mid);

  EdgeRow* edge_table = state.edge_table.data();
  const std::uint8_t* q64 = state.flat.at(state.quotient64_base);
  const std::uint8_t* q256 = state.flat.at(state.quotient256_base);
  walk_edge_in(edge_table, q64, q256, &EdgeRow::long_edge, top, bottom, first, last);
  // Row mid is written by both short-edge walks, and the second must win. With a level top, the
  // first walk leaves top's x there, the same as the long edge's, and the width would measure 0;
  // the second puts middle's x in its place.
  walk_edge_in(edge_table, q64, q256, &EdgeRow::short_edge, top, middle, first, mid);
  walk_edge_in(edge_table, q64, q256, &EdgeRow::short_edge, middle, bottom, mid, last);
  // A refusal here comes after the walks, so the EdgeTable rows have been overwritten even though
  // no setup is returned. The earlier refusals leave the table untouched.
  return measure_gradients_in(edge_table, q256, setup);
}

// The set-up runs the two steps below inline; these are the same steps on their own.
void walk_edge(ViewerState& state, EdgeSlot slot, const EdgeEnd& upper, const EdgeEnd& lower,
               std::int32_t first_row, std::int32_t last_row) {
  walk_edge_in(state.edge_table.data(), state.flat.at(state.quotient64_base),
               state.flat.at(state.quotient256_base), slot, upper, lower, first_row, last_row);
}

// The setup is taken by value, so the caller's copy keeps its old width and gradients whatever the
// result.
std::optional<TriangleSetup> measure_gradients(const ViewerState& state, TriangleSetup setup) {
  return measure_gradients_in(state.edge_table.data(), state.flat.at(state.quotient256_base),
                              setup);
}

}  // namespace kxl
