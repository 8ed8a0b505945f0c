// The plain form of the vertex pass: one vertex at a time.
#pragma once

#include <array>
#include <cstdint>

#include "common/object_image.h"
#include "viewer/rotation_matrix.h"

namespace kxl {

// The transform of one vertex, written step by step with the 16-bit helpers: the plain form
// that transform_vertices must match byte for byte.
void transform_vertex(const RotationMatrix& m, const std::array<std::int16_t, 3>& position,
                      VertexRecord& vertex);

}  // namespace kxl
