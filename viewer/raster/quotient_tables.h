// The two division tables in FlatMemory: 512 x 512 16-bit entries each, entry (i, j) (divisor
// i, dividend j, both -256..255) at byte (i + 256) * 1024 + (j + 256) * 2 of its table.
#pragma once

#include "viewer/start/viewer_state.h"

namespace kxl {

// Fills Quotient256Table at quotient256_base: low 16 bits of trunc(j * 256 / i), 0 for i = 0.
void build_quotient256_table(ViewerState& state);
// Fills Quotient64Table at quotient64_base: trunc(j * 64 / i), 0 for i = 0.
void build_quotient64_table(ViewerState& state);

}  // namespace kxl
