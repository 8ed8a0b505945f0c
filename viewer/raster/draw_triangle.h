// One face into BackBuffer: triangle set-up, then the span filler.
#pragma once

#include <cstdint>

#include "viewer/viewer_state.h"

namespace kxl {

// Draws the face whose FaceRecord is at linear address `face`, or skips it. Leaves the face's
// next untouched.
void draw_triangle(ViewerState& state, std::uint32_t face);

}  // namespace kxl
