/*
 * Builds meshes and packs them into object image bytes. The cube and the sphere are generated
 * around the origin and passed through wind_faces, which orders their corners alike; the random
 * mesh skips that step. object_image_bytes turns a mesh's index triples into face records and
 * hands them with the vertices to object_image, which lays out header, faces and vertices.
 */
#include "support/meshes.h"

#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace kxl::test_support {

// Rounds halves away from zero, so x and -x give mirrored results. The cast does not clamp: the
// rounded value must fit 16 bits.
std::int16_t to_fixed(double value) { return static_cast<std::int16_t>(std::lround(value)); }

// Turns each face so that (b - a) x (c - a) points towards the origin, which must lie inside the
// mesh. In a cube with half = 10, {0, 1, 3} gives -12000 and stays, while {4, 5, 7} gives 12000
// and becomes {4, 7, 5}. A result of 0 keeps the order.
void wind_faces(Mesh& mesh) {
  for (auto& f : mesh.faces) {
    const MeshVertex& a = mesh.vertices[f[0]];
    const MeshVertex& b = mesh.vertices[f[1]];
    const MeshVertex& c = mesh.vertices[f[2]];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double outward = nx * (a.x + b.x + c.x) + ny * (a.y + b.y + c.y) + nz * (a.z + b.z + c.z);
    if (outward > 0) std::swap(f[1], f[2]);
  }
}

Mesh make_cube(std::int16_t half) {
  Mesh mesh;
  const std::int16_t n = to_fixed(256.0 / std::sqrt(3.0));
  // Bits 0, 1 and 2 of i pick the signs of x, y and z: corner 5 is (+, -, +).
  for (int i = 0; i < 8; ++i) {
    const int sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1, sz = (i & 4) ? 1 : -1;
    mesh.vertices.push_back(
        {static_cast<std::int16_t>(sx * half), static_cast<std::int16_t>(sy * half),
         static_cast<std::int16_t>(sz * half), static_cast<std::int16_t>(sx * n),
         static_cast<std::int16_t>(sy * n), static_cast<std::int16_t>(sz * n)});
  }
  // Corners go round each quad's edge, so cutting from q[0] to q[2] gives two triangles that cover
  // it without overlap.
  const std::array<std::array<std::uint32_t, 4>, 6> quads{
      {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}}};
  for (const auto& q : quads) {
    mesh.faces.push_back({q[0], q[1], q[2]});
    mesh.faces.push_back({q[0], q[2], q[3]});
  }
  wind_faces(mesh);
  return mesh;
}

// There are rings - 1 circles of vertices between the poles, so rings must be at least 2. With 4
// rings and 8 segments: 2 + 3 * 8 = 26 vertices and 48 faces.
Mesh make_sphere(int rings, int segments, double radius) {
  Mesh mesh;
  const double pi = std::numbers::pi;
  mesh.vertices.push_back({0, to_fixed(-radius), 0, 0, -256, 0});
  for (int r = 1; r < rings; ++r) {
    const double phi = pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      const double theta = 2 * pi * s / segments;
      const double x = std::sin(phi) * std::cos(theta), y = -std::cos(phi),
                   z = std::sin(phi) * std::sin(theta);
      mesh.vertices.push_back({to_fixed(radius * x), to_fixed(radius * y), to_fixed(radius * z),
                               to_fixed(255 * x), to_fixed(255 * y), to_fixed(255 * z)});
    }
  }
  mesh.vertices.push_back({0, to_fixed(radius), 0, 0, 256, 0});
  // The 1 skips the first pole, and the modulo closes the circle: with 8 segments ring(2, 8) is 9,
  // the same as ring(2, 0).
  const auto ring = [&](int r, int s) {
    return static_cast<std::uint32_t>(1 + (r - 1) * segments + (s % segments));
  };
  const auto last = static_cast<std::uint32_t>(mesh.vertices.size() - 1);
  for (int s = 0; s < segments; ++s) {
    mesh.faces.push_back({0, ring(1, s), ring(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r) {
      mesh.faces.push_back({ring(r, s), ring(r + 1, s), ring(r + 1, s + 1)});
      mesh.faces.push_back({ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
    }
    mesh.faces.push_back({ring(rings - 1, s), last, ring(rings - 1, s + 1)});
  }
  wind_faces(mesh);
  return mesh;
}

namespace {

// A whole number in [low, high] from the generator's raw output. std::mt19937's sequence is
// fixed by the standard but the distributions are not (libstdc++ and the web build's libc++
// map it differently), so the mesh is drawn this way to be the same mesh on every build.
int draw(std::mt19937& random, int low, int high) {
  return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
}

}  // namespace

Mesh make_random_mesh() {
  std::mt19937 random(4321);
  Mesh mesh;
  for (int i = 0; i < 603; ++i) {
    const auto c = [&] { return static_cast<std::int16_t>(draw(random, -2600, 2600)); };
    const auto n = [&] { return static_cast<std::int16_t>(draw(random, -256, 256)); };
    // A braced list is evaluated left to right, which fixes the order of the draws; function
    // arguments would not.
    mesh.vertices.push_back({c(), c(), c(), n(), n(), n()});
  }
  const auto vertex = [&] { return static_cast<std::uint32_t>(draw(random, 0, 602)); };
  for (int f = 0; f < 1500; ++f) mesh.faces.push_back({vertex(), vertex(), vertex()});
  return mesh;
}

// The header stores both counts in 16 bits, so neither may exceed 65535. Vertices start right
// after the last face.
std::vector<std::uint8_t> object_image(const std::vector<FaceRecord>& faces,
                                       const std::vector<MeshVertex>& vertices) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(object_image_size(
      static_cast<std::uint32_t>(faces.size()), static_cast<std::uint32_t>(vertices.size()))));
  write_object_header(bytes.data(), {static_cast<std::uint16_t>(faces.size()),
                                     static_cast<std::uint16_t>(vertices.size())});
  std::uint8_t* p = bytes.data() + kObjectHeaderSize;
  for (const FaceRecord& f : faces) {
    write_face_record(p, f);
    p += kFaceRecordSize;
  }
  for (const MeshVertex& v : vertices) {
    write_vertex_record(p, make_vertex_record(v));
    p += kVertexRecordSize;
  }
  return bytes;
}

std::vector<std::uint8_t> object_image_bytes(const Mesh& mesh) {
  std::vector<FaceRecord> faces;
  faces.reserve(mesh.faces.size());
  for (const auto& f : mesh.faces) faces.push_back({f[0], f[1], f[2], 0});
  return object_image(faces, mesh.vertices);
}

// The corners are stored in the order given, without winding.
std::vector<std::uint8_t> bare_object(const std::vector<std::array<std::uint32_t, 3>>& faces,
                                      std::uint32_t vertices) {
  Mesh mesh;
  mesh.vertices.assign(vertices, MeshVertex{0, 0, 0, 0, 0, 0});
  mesh.faces = faces;
  return object_image_bytes(mesh);
}

std::vector<std::uint8_t> one_face_object() {
  return object_image({{0, 1, 2, 0}},
                      {{0, 0, 0, 0, 0, 256}, {256, 0, 0, 0, 0, 256}, {0, 256, 0, 0, 0, 256}});
}

}  // namespace kxl::test_support
