// Mesh preparation: each object centred on its bounding box, then given unit face normals and
// averaged vertex normals, 256 standing for 1.0, all in place. The centring
// (centre_mesh, centre_wraps) and for_each_distinct_vertex, which the tools share, are in
// converter/converter.h.
#pragma once

#include <span>

#include "common/mesh_file.h"
#include "converter/converter.h"
#include "converter/text_screen.h"

namespace kxl::converter {

// The unit normal of the face A, B, C (B - A) x (C - A), times 256, nearest integer with ties
// to even; (0, 0, 0) for a face with no area.
void compute_face_normal(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                         MeshFace& face);

// Each vertex's normal from the face normals already set: the 16-bit wrapping sum of the
// normals of the faces that name it (a face once, even if it names the vertex twice), divided
// by their number toward zero. A vertex no face names gets (0, 0, 0).
void compute_vertex_normals(std::span<const MeshFace> faces, std::span<MeshVertex> vertices);

// Face normals of every face, then the vertex normals. Shows the surface-normal line for
// every face and the vertex-normal screen for every face. Every face index must be below
// vertices.size().
void compute_normals(std::span<MeshFace> faces, std::span<MeshVertex> vertices,
                     ProgressConsole& progress);

}  // namespace kxl::converter
