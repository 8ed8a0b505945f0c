// Rotation, vertex transform and projection.
#pragma once

#include "viewer/start/viewer_state.h"

namespace kxl {

// Steps the three angles for the next frame.
void advance_angles(ViewerState& state);
// Turns the three angles into the frame's RotationMatrix.
void build_rotation(ViewerState& state);
// Writes sx, sy, depth, env_u, env_v of every VertexRecord of the object.
void transform_vertices(ViewerState& state);

}  // namespace kxl
