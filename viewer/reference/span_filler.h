// Span filler, the plain form: the second half of draw_triangle_reference. Fills
// TextureOffsetTable from the triangle's gradients and copies texels of Picture into BackBuffer
// line by line between the two edges of EdgeTable.
#pragma once

#include "viewer/viewer_state.h"

namespace kxl {

// Rewrites entries 0..width - 1 of TextureOffsetTable; later entries keep older values.
void fill_texture_offsets(ViewerState& state, const TriangleSetup& setup);
// Draws lines first_line..last_line - 1 (first_line alone when the two are equal).
void draw_spans(ViewerState& state, const TriangleSetup& setup);

// The same lines drawn pixel by pixel, each texel address formed from the rules on its own:
// the plain form draw_spans must match byte for byte.
void draw_spans_reference(ViewerState& state, const TriangleSetup& setup);

}  // namespace kxl
