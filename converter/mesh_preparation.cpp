// Centring and normals.
#include "converter/mesh_preparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/fixed_point.h"

namespace kxl::converter {

namespace {

std::int16_t scaled_unit(double component, double length) {
  // |component| <= length, so the result lies in -256..256.
  return static_cast<std::int16_t>(std::nearbyint(component / length * 256.0));
}

}  // namespace

void centre_mesh(std::span<MeshVertex> vertices) {
  if (vertices.empty()) return;
  std::int16_t min_x = vertices[0].x, max_x = vertices[0].x;
  std::int16_t min_y = vertices[0].y, max_y = vertices[0].y;
  std::int16_t min_z = vertices[0].z, max_z = vertices[0].z;
  for (const MeshVertex& v : vertices) {
    if (v.x > max_x) max_x = v.x;
    if (v.x < min_x) min_x = v.x;
    if (v.y > max_y) max_y = v.y;
    if (v.y < min_y) min_y = v.y;
    if (v.z > max_z) max_z = v.z;
    if (v.z < min_z) min_z = v.z;
  }
  const std::int32_t centre_x = div_trunc(add16(min_x, max_x), 2);
  const std::int32_t centre_y = div_trunc(add16(min_y, max_y), 2);
  const std::int32_t centre_z = div_trunc(add16(min_z, max_z), 2);
  for (MeshVertex& v : vertices) {
    v.x = sub16(v.x, centre_x);
    v.y = sub16(v.y, centre_y);
    v.z = sub16(v.z, centre_z);
  }
}

bool centre_wraps(std::span<const MeshVertex> vertices) {
  for (std::int16_t MeshVertex::*axis : {&MeshVertex::x, &MeshVertex::y, &MeshVertex::z}) {
    std::int32_t low = INT16_MAX, high = INT16_MIN;
    for (const MeshVertex& v : vertices) {
      low = std::min<std::int32_t>(low, v.*axis);
      high = std::max<std::int32_t>(high, v.*axis);
    }
    if (!vertices.empty() && (low + high < INT16_MIN || low + high > INT16_MAX)) return true;
  }
  return false;
}

void compute_face_normal(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                         MeshFace& face) {
  // In units of 1/256 the differences and the cross product are exact in a double; only the
  // length and the unit components round.
  const double ux = b.x / 256.0 - a.x / 256.0;
  const double uy = b.y / 256.0 - a.y / 256.0;
  const double uz = b.z / 256.0 - a.z / 256.0;
  const double vx = c.x / 256.0 - a.x / 256.0;
  const double vy = c.y / 256.0 - a.y / 256.0;
  const double vz = c.z / 256.0 - a.z / 256.0;
  const double nx = uy * vz - uz * vy;
  const double ny = uz * vx - ux * vz;
  const double nz = ux * vy - uy * vx;
  double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (length == 0.0) length = 1.0;  // no area: the normal becomes (0, 0, 0)
  face.fnx = scaled_unit(nx, length);
  face.fny = scaled_unit(ny, length);
  face.fnz = scaled_unit(nz, length);
}

void compute_vertex_normals(std::span<const MeshFace> faces, std::span<MeshVertex> vertices) {
  // A vertex's average does not depend on the face it is computed for, and 16-bit sums wrap
  // to the same value in any order, so one pass over the faces forms every vertex's sum, in its
  // own normal fields, and its count: linear work instead of comparing every face with every
  // face.
  for (MeshVertex& v : vertices) v.nx = v.ny = v.nz = 0;
  std::vector<std::int32_t> counts(vertices.size());
  for (const MeshFace& face : faces) {
    for_each_distinct_vertex(face, [&face, &vertices, &counts](std::uint16_t index) {
      MeshVertex& v = vertices[index];
      v.nx = add16(v.nx, face.fnx);
      v.ny = add16(v.ny, face.fny);
      v.nz = add16(v.nz, face.fnz);
      ++counts[index];
    });
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const std::int32_t count = counts[i];
    if (count == 0) continue;  // named by no face: (0, 0, 0)
    MeshVertex& v = vertices[i];
    v.nx = static_cast<std::int16_t>(div_trunc(v.nx, count));
    v.ny = static_cast<std::int16_t>(div_trunc(v.ny, count));
    v.nz = static_cast<std::int16_t>(div_trunc(v.nz, count));
  }
}

void compute_normals(std::span<MeshFace> faces, std::span<MeshVertex> vertices,
                     ProgressConsole& progress) {
  if (faces.empty()) return;
  progress.clear_screen();
  for (MeshFace& face : faces) {
    compute_face_normal(vertices[face.a], vertices[face.b], vertices[face.c], face);
  }
  static constexpr std::array<ProgressField, 1> kSurfaceFields = {
      {{"Calculating surface normals for face: ", 5}}};
  progress.show_screens(
      ScreenKind::surface_normals, kSurfaceFields, faces.size(),
      [](std::size_t r) { return std::array{static_cast<ProgressConsole::Number>(r)}; });

  compute_vertex_normals(faces, vertices);

  // Every vertex's normal is final once the sums are formed, so each face's screen shows the
  // values it would show had the normals been stored face by face.
  static constexpr std::array<ProgressField, 10> kVertexFields = {{
      {"Calculated vertex normals for face:   ", 5},
      {"Vertex normal a.x:", 10, Shown16::as_signed},
      {"Vertex normal a.y:", 10, Shown16::as_signed},
      {"Vertex normal a.z:", 10, Shown16::as_signed},
      {"Vertex normal b.x:", 10, Shown16::as_signed},
      {"Vertex normal b.y:", 10, Shown16::as_signed},
      {"Vertex normal b.z:", 10, Shown16::as_signed},
      {"Vertex normal c.x:", 10, Shown16::as_signed},
      {"Vertex normal c.y:", 10, Shown16::as_signed},
      {"Vertex normal c.z:", 10, Shown16::as_signed},
  }};
  progress.show_screens(
      ScreenKind::vertex_normals, kVertexFields, faces.size(), [&](std::size_t r) {
        const MeshVertex& a = vertices[faces[r].a];
        const MeshVertex& b = vertices[faces[r].b];
        const MeshVertex& c = vertices[faces[r].c];
        return std::array<ProgressConsole::Number, 10>{static_cast<ProgressConsole::Number>(r),
                                                       a.nx,
                                                       a.ny,
                                                       a.nz,
                                                       b.nx,
                                                       b.ny,
                                                       b.nz,
                                                       c.nx,
                                                       c.ny,
                                                       c.nz};
      });
}

}  // namespace kxl::converter
