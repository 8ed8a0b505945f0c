// FIXME: placeholder operations until the renderer lands.
#include "viewer/geometry/depth_order.h"

namespace kxl {
void cull_and_bucket_faces(ViewerState&) {}
void walk_depth_buckets(ViewerState&) {}
}  // namespace kxl
