// FIXME: placeholder operation until the renderer lands.
#include "viewer/raster/draw_triangle.h"

namespace kxl {
void draw_triangle(ViewerState&, std::uint32_t) {}
}  // namespace kxl
