// The vertex normals as first written down: for every face, each of its three vertices is
// averaged by going through every face again. Quadratic in the faces; kept as the reference
// that the linear pass in compute_normals must match bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/mesh_file.h"
#include "tests/converter/converter_fixtures.h"

namespace kxl::converter::fixtures {

// Face normals must already be set. Vertices that no face names are left as they are.
void quadratic_vertex_normals(std::span<const MeshFace> faces, std::span<MeshVertex> vertices);

// The mesh file bytes as they would be with every vertex normal recomputed by the reference
// from the file's own face normals (a vertex no face names gets 0, as in the converter).
Bytes with_quadratic_vertex_normals(const Bytes& file);

}  // namespace kxl::converter::fixtures
