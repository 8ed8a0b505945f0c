// One face drawn plainly: set_up_triangle, fill_texture_offsets and draw_spans in turn.
#include "viewer/reference/draw_triangle_reference.h"

#include <optional>

#include "viewer/reference/span_filler.h"
#include "viewer/reference/triangle_setup.h"

namespace kxl {

void draw_triangle_reference(ViewerState& state, std::uint32_t face) {
  const std::optional<TriangleSetup> setup = set_up_triangle(state, face);
  if (!setup) return;
  fill_texture_offsets(state, *setup);
  draw_spans(state, *setup);
}

}  // namespace kxl
