// The frame's faces into BackBuffer: a list of faces, set up and drawn in the order given.
#pragma once

#include <cstddef>

#include "viewer/viewer_state.h"

namespace kxl {

// Draws faces[0..count - 1] in that order, each skipped or drawn as draw_triangle_reference
// (viewer/reference/) has it: BackBuffer and TextureOffsetTable are written alike, EdgeTable is
// not.
void draw_faces(ViewerState& state, const FaceCorners* faces, std::size_t count);

}  // namespace kxl
