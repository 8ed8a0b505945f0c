// FIXME: placeholder operations until the renderer lands.
#include "viewer/raster/quotient_tables.h"

namespace kxl {
void build_quotient256_table(ViewerState&) {}
void build_quotient64_table(ViewerState&) {}
}  // namespace kxl
