// Back-face culling and depth ordering.
#pragma once

#include "viewer/start/viewer_state.h"

namespace kxl {

// Drops faces turned away from the eye and files the others into DepthBuckets.
void cull_and_bucket_faces(ViewerState& state);
// Hands every filed face to draw_triangle, farthest bucket first, emptying each bucket taken.
void walk_depth_buckets(ViewerState& state);

}  // namespace kxl
