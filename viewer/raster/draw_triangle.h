// One face into BackBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/viewer_state.h"

namespace kxl {

// Draws the face whose FaceRecord is at linear address `face`, or skips it. Leaves the face's
// next untouched. Writes BackBuffer and TextureOffsetTable as draw_triangle_reference
// (viewer/reference/) does, but not EdgeTable.
void draw_triangle(ViewerState& state, std::uint32_t face);

// Draws faces[0..count - 1] in that order, each as draw_triangle does.
void draw_faces(ViewerState& state, const FaceCorners* faces, std::size_t count);
// The corners of the face whose FaceRecord is at linear address `face`.
FaceCorners face_corners(const ViewerState& state, std::uint32_t face);

}  // namespace kxl
