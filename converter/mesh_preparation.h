// Mesh preparation: each object centred on its bounding box, then given unit face normals and
// averaged vertex normals, 256 standing for 1.0, all in place.
#pragma once

#include <span>

#include "common/mesh_file.h"
#include "converter/text_screen.h"

namespace kxl::converter {

// Moves the vertices so that the middle of their bounding box is the origin: per axis the
// centre is the 16-bit sum of minimum and maximum halved toward zero, subtracted with wrapping.
void centre_mesh(std::span<MeshVertex> vertices);
// True when, on some axis, that sum of minimum and maximum lies outside the 16-bit range, so
// the centre wraps and centring moves the object somewhere else. For reports; centre_mesh
// wraps as its rule says.
bool centre_wraps(std::span<const MeshVertex> vertices);

// The unit normal of the face A, B, C (B - A) x (C - A), times 256, nearest integer with ties
// to even; (0, 0, 0) for a face with no area.
void compute_face_normal(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                         MeshFace& face);

// Calls `visit` with every vertex index the face names, each once: a face counts once for a
// vertex it names twice, in that vertex's normal sum and in the number it is divided by.
template <typename Visit>
constexpr void for_each_distinct_vertex(const MeshFace& face, Visit&& visit) {
  visit(face.a);
  if (face.b != face.a) visit(face.b);
  if (face.c != face.a && face.c != face.b) visit(face.c);
}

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
