// draw_triangle: set-up, then texture offsets and spans for a face that can show.
#include "viewer/raster/draw_triangle.h"

#include "viewer/raster/span_filler.h"
#include "viewer/raster/triangle_setup.h"

namespace kxl {

void draw_triangle(ViewerState& state, std::uint32_t face) {
  const std::optional<TriangleSetup> setup = set_up_triangle(state, face);
  if (!setup) return;
  fill_texture_offsets(state, *setup);
  draw_spans(state, *setup);
}

}  // namespace kxl
