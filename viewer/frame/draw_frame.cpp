// One frame of the object in its five stages: rotation, vertex pass, cull and bucket, the
// far-to-near walk, then drawing the walked faces.
#include "viewer/frame/draw_frame.h"

#include "viewer/geometry/depth_order.h"
#include "viewer/geometry/transform.h"
#include "viewer/raster/draw_faces.h"

namespace kxl {

void draw_frame(ViewerState& state) {
  build_rotation(state);
  transform_vertices(state);
  cull_and_bucket_faces(state);
  walk_depth_buckets(state);
  draw_faces(state, state.walk_order.data(), state.filed_count);
}

}  // namespace kxl
