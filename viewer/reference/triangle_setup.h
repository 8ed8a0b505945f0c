// Triangle set-up, the plain form: the first half of draw_triangle_reference. Reads a face's
// three vertices (sx, sy, env_u, env_v), rejects, orders and clips it, walks its edges into
// EdgeTable and measures the texture gradients on the middle line. draw_faces follows the
// same rules without the table; tests and benchmarks hold it to this form.
#pragma once

#include <cstdint>
#include <optional>

#include "common/viewer_contract.h"
#include "viewer/viewer_state.h"

namespace kxl {

// A vertex as the set-up sees it: screen position and texture coordinates.
struct EdgeEnd {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t u = 0;
  std::uint8_t v = 0;
};

// Which of the two samples of an EdgeTable row an edge writes.
using EdgeSlot = EdgeSample EdgeRow::*;

// Gives the face's TriangleSetup with EdgeTable rows first_line..last_line written, or nothing
// when the face cannot show or lies beyond the limits the tables and formats allow.
std::optional<TriangleSetup> set_up_triangle(ViewerState& state, std::uint32_t face);

// Steps the edge from `upper` down to `lower` into `slot` of rows first_row..last_row; the
// first row gets the upper end's values, moved to line 0 when the upper end lies above it.
void walk_edge(ViewerState& state, EdgeSlot slot, const EdgeEnd& upper, const EdgeEnd& lower,
               std::int32_t first_row, std::int32_t last_row);

// Completes `setup` (its three lines set, its edges walked) with width, du_dx and dv_dx from
// row middle_line, or nothing when the width there is 0 or above 255.
std::optional<TriangleSetup> measure_gradients(const ViewerState& state, TriangleSetup setup);

}  // namespace kxl
