// One frame of the object: rotation, vertex pass, cull and bucket, then the far-to-near walk.
#include "viewer/geometry/draw_frame.h"

#include "viewer/geometry/depth_order.h"
#include "viewer/geometry/transform.h"

namespace kxl {

void draw_frame(ViewerState& state) {
  build_rotation(state);
  transform_vertices(state);
  cull_and_bucket_faces(state);
  walk_depth_buckets(state);
}

}  // namespace kxl
