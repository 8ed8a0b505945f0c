// The vertex normals as first written down: for every face, each of its three vertices is
// averaged by going through every face again. Quadratic in the faces; kept as the reference
// that the linear pass in compute_normals must match bit for bit.
#pragma once

#include <span>

#include "common/mesh_file.h"

namespace kxl::test_support {

// Face normals must already be set. Vertices that no face names are left as they are.
void quadratic_vertex_normals(std::span<const MeshFace> faces, std::span<MeshVertex> vertices);

}  // namespace kxl::test_support
