// The plain form of one face of draw_faces: a face through the set-up's EdgeTable and the span
// filler, one step after another.
#pragma once

#include <cstdint>

#include "viewer/viewer_state.h"

namespace kxl {

// Draws the face whose FaceRecord is at linear address `face`, or skips it: the plain form
// draw_faces is compared against, face after face.
void draw_triangle_reference(ViewerState& state, std::uint32_t face);

}  // namespace kxl
