// Rotation, vertex transform and projection: the geometry stage at the start of every frame.
#pragma once

#include <array>
#include <cstdint>

#include "common/object_image.h"
#include "viewer/viewer_state.h"

namespace kxl {

// sx and sy of a vertex that stands behind the eye (Z' < 1) or whose projection does not fit
// in 16 bits. The value lies outside the -512..511 that the triangle set-up accepts, so every
// face using such a vertex is skipped there without a test of its own.
inline constexpr std::int16_t kUnprojectable = -32768;

// Steps the three angles for the next frame.
void advance_angles(ViewerState& state);
// Turns the three angles into the frame's RotationMatrix.
void build_rotation(ViewerState& state);
// Writes sx, sy, depth, env_u, env_v of every VertexRecord of the object, in the state's vector
// form. Its plain per-vertex form is transform_vertex (viewer/reference/).
void transform_vertices(ViewerState& state);

}  // namespace kxl
