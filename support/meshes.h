// Objects for the viewer's tests and benchmarks, built in code: closed meshes (cube, sphere), a
// random mesh beyond every limit, and their object images as the packer writes them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/mesh_file.h"
#include "common/object_image.h"

namespace kxl::test_support {

// Position and normal in 8.8, as the mesh file holds them.
struct Mesh {
  std::vector<MeshVertex> vertices;
  std::vector<std::array<std::uint32_t, 3>> faces;  // a, b, c as indices
};

std::int16_t to_fixed(double value);

// Winds every face of a mesh around the origin so that it is kept when it faces the eye: the
// cull keeps A, B, C running clockwise on a y-down screen, which is (B - A) x (C - A) pointing
// into the object.
void wind_faces(Mesh& mesh);

// A cube of half side `half` with corner normals, 12 faces.
Mesh make_cube(std::int16_t half);

// A latitude-longitude sphere: 2 * segments * (rings - 1) faces.
Mesh make_sphere(int rings, int segments, double radius);

// Vertices anywhere from far off the screen to behind the eye, faces joining any three of them:
// faces beyond every limit of the triangle set-up, unprojectable vertices, spans cut at both
// borders, and a vertex count (603) that is not a multiple of eight. 1,500 faces.
Mesh make_random_mesh();

// The object image as the packer writes it: indices in a, b, c, xz and nxz by fixed_mul.
std::vector<std::uint8_t> object_image_bytes(const Mesh& mesh);

// An object image of the given face records (a, b, c as indices) over `vertices`.
std::vector<std::uint8_t> object_image(const std::vector<FaceRecord>& faces,
                                       const std::vector<MeshVertex>& vertices);

// An object of `faces` faces over `vertices` vertices at the origin, for cases that place the
// vertices on the screen themselves.
std::vector<std::uint8_t> bare_object(const std::vector<std::array<std::uint32_t, 3>>& faces,
                                      std::uint32_t vertices);

// One small triangle in front of the eye, as a valid object image.
std::vector<std::uint8_t> one_face_object();

}  // namespace kxl::test_support
