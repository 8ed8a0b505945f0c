// One frame of the object: rotate, transform, cull and bucket, walk, draw.
#pragma once

#include "viewer/viewer_state.h"

namespace kxl {

// Draws the object, rotated by the current angles, into BackBuffer over the background it
// holds, and leaves DepthBuckets ready for the next frame.
void draw_frame(ViewerState& state);

}  // namespace kxl
