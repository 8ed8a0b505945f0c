// FIXME: placeholder operations until the renderer lands: they leave the object undrawn.
#include "viewer/geometry/transform.h"

namespace kxl {
void advance_angles(ViewerState&) {}
void build_rotation(ViewerState&) {}
void transform_vertices(ViewerState&) {}
}  // namespace kxl
