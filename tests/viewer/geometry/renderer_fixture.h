// Objects, pictures and a loaded ViewerState for the renderer's tests and benchmarks, all built
// in code: a closed mesh (cube or sphere) as the packer would write it, a patterned picture, and
// a flat block laid out and relocated as start-up leaves it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/object_image.h"
#include "common/picture_file.h"
#include "viewer/raster/quotient_tables.h"
#include "viewer/viewer_state.h"

namespace kxl::renderer_test {

// Position and normal in 8.8, as the mesh file holds them.
using MeshVertex = kxl::MeshVertex;

struct Mesh {
  std::vector<MeshVertex> vertices;
  std::vector<std::array<std::uint32_t, 3>> faces;  // a, b, c as indices
};

inline std::int16_t to_fixed(double value) { return static_cast<std::int16_t>(std::lround(value)); }

// Winds every face of a mesh around the origin so that it is kept when it faces the eye: the
// cull keeps A, B, C running clockwise on a y-down screen, which is (B - A) x (C - A) pointing
// into the object.
inline void wind_faces(Mesh& mesh) {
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

// A cube of half side `half` with corner normals, 12 faces.
inline Mesh make_cube(std::int16_t half) {
  Mesh mesh;
  const std::int16_t n = to_fixed(256.0 / std::sqrt(3.0));
  for (int i = 0; i < 8; ++i) {
    const int sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1, sz = (i & 4) ? 1 : -1;
    mesh.vertices.push_back({static_cast<std::int16_t>(sx * half),
                             static_cast<std::int16_t>(sy * half),
                             static_cast<std::int16_t>(sz * half), static_cast<std::int16_t>(sx * n),
                             static_cast<std::int16_t>(sy * n), static_cast<std::int16_t>(sz * n)});
  }
  const std::array<std::array<std::uint32_t, 4>, 6> quads{{
      {0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}}};
  for (const auto& q : quads) {
    mesh.faces.push_back({q[0], q[1], q[2]});
    mesh.faces.push_back({q[0], q[2], q[3]});
  }
  wind_faces(mesh);
  return mesh;
}

// A latitude-longitude sphere: 2 * segments * (rings - 1) faces.
inline Mesh make_sphere(int rings, int segments, double radius) {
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

// The object image as the packer writes it: indices in a, b, c, xz and nxz by fixed_mul.
inline std::vector<std::uint8_t> object_image_bytes(const Mesh& mesh) {
  const auto faces = static_cast<std::uint32_t>(mesh.faces.size());
  const auto vertices = static_cast<std::uint32_t>(mesh.vertices.size());
  std::vector<std::uint8_t> bytes(object_image_size(faces, vertices));
  write_object_header(bytes.data(), {static_cast<std::uint16_t>(faces),
                                     static_cast<std::uint16_t>(vertices)});
  std::uint8_t* p = bytes.data() + kObjectHeaderSize;
  for (const auto& f : mesh.faces) {
    write_face_record(p, {f[0], f[1], f[2], 0});
    p += kFaceRecordSize;
  }
  for (const MeshVertex& v : mesh.vertices) {
    write_vertex_record(p, make_vertex_record(v));
    p += kVertexRecordSize;
  }
  return bytes;
}

// Texel (u, v): neighbours in a row differ by 3, in a column by 7 (mod 256), so a texel one
// row or column off shows.
constexpr std::uint8_t texel_pattern(std::uint32_t u, std::uint32_t v) {
  return static_cast<std::uint8_t>((u * 3 + v * 7 + (u * v >> 5)) & 255);
}

// "my1.scx" with a zero preamble.
inline std::vector<std::uint8_t> picture_file_bytes() {
  std::vector<std::uint8_t> bytes(kPictureFileSize);
  for (std::size_t c = 0; c < 256; ++c) {
    bytes[kPaletteOffset + 3 * c] = static_cast<std::uint8_t>(c & 63);
    bytes[kPaletteOffset + 3 * c + 1] = static_cast<std::uint8_t>((c >> 2) & 63);
    bytes[kPaletteOffset + 3 * c + 2] = static_cast<std::uint8_t>(63 - (c & 63));
  }
  for (std::uint32_t v = 0; v < 256; ++v) {
    for (std::uint32_t u = 0; u < 256; ++u) bytes[kPicturePixelOffset + v * 256 + u] = texel_pattern(u, v);
  }
  return bytes;
}

inline constexpr std::uint32_t kBlockStart = 0x110000;

// A ViewerState as start-up leaves it: the object image at object_base with its faces
// relocated, both quotient tables built, the picture in Picture and BackBuffer.
class LoadedRenderer {
 public:
  explicit LoadedRenderer(const std::vector<std::uint8_t>& image, std::uint32_t reserve_kb = 0)
      : state_(std::make_unique<ViewerState>()) {
    ViewerState& s = *state_;
    if (reserve_kb == 0) reserve_kb = static_cast<std::uint32_t>(image.size() >> 10) + 1;
    s.object_base = kBlockStart;
    s.object_reserve_kb = reserve_kb;
    s.quotient256_base = s.object_base + reserve_kb * 1024;
    s.quotient64_base = s.quotient256_base + 0x80000;
    block_.assign(reserve_kb * 1024 + 2 * 0x80000, 0);
    s.flat = {kBlockStart, static_cast<std::uint32_t>(block_.size()), block_.data()};
    std::copy(image.begin(), image.end(), block_.begin());
    const ObjectImageHeader header = read_object_header(block_.data());
    s.face_count = header.face_count;
    s.vertex_count = header.vertex_count;
    const auto vertex_start =
        s.object_base + static_cast<std::uint32_t>(vertex_array_offset(header.face_count));
    for (std::uint32_t f = 0; f < header.face_count; ++f) {
      std::uint8_t* record = block_.data() + kObjectHeaderSize + f * kFaceRecordSize;
      for (const std::uint32_t field : {face_field::a, face_field::b, face_field::c}) {
        write_u32_le(record + field, vertex_start + read_u32_le(record + field) * kVertexRecordSize);
      }
    }
    build_quotient256_table(s);
    build_quotient64_table(s);
    const std::vector<std::uint8_t> picture = picture_file_bytes();
    std::copy(picture.begin() + kPicturePixelOffset, picture.end(), s.picture.begin());
    std::copy_n(s.picture.begin(), 255 * 256, s.back_buffer.begin());
  }

  ViewerState& state() { return *state_; }
  const ViewerState& state() const { return *state_; }
  std::uint32_t face_address(std::uint32_t f) const {
    return state_->object_base + kObjectHeaderSize + f * kFaceRecordSize;
  }
  std::uint32_t vertex_address(std::uint32_t v) const {
    return state_->object_base +
           static_cast<std::uint32_t>(vertex_array_offset(state_->face_count)) +
           v * kVertexRecordSize;
  }
  VertexRecord vertex(std::uint32_t v) const { return read_vertex_record(state_->flat.at(vertex_address(v))); }
  void write_vertex(std::uint32_t v, const VertexRecord& record) {
    write_vertex_record(state_->flat.at(vertex_address(v)), record);
  }
  // Sets the fields the vertex pass writes, as if it had run.
  void place(std::uint32_t v, std::int16_t sx, std::int16_t sy, std::uint8_t env_u,
             std::uint8_t env_v, std::int16_t depth = 2000) {
    VertexRecord r = vertex(v);
    r.sx = sx;
    r.sy = sy;
    r.env_u = env_u;
    r.env_v = env_v;
    r.depth = depth;
    write_vertex(v, r);
  }
  FaceRecord face(std::uint32_t f) const { return read_face_record(state_->flat.at(face_address(f))); }

 private:
  std::unique_ptr<ViewerState> state_;
  std::vector<std::uint8_t> block_;
};

// An object of `faces` faces over `vertices` vertices at the origin, for cases that place the
// vertices on the screen themselves.
inline std::vector<std::uint8_t> bare_object(const std::vector<std::array<std::uint32_t, 3>>& faces,
                                             std::uint32_t vertices) {
  Mesh mesh;
  mesh.vertices.assign(vertices, MeshVertex{0, 0, 0, 0, 0, 0});
  mesh.faces = faces;
  return object_image_bytes(mesh);
}

}  // namespace kxl::renderer_test
