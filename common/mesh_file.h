// The mesh file (".dcc"): the converter's objects back to back, each as two count words, its
// face records and its vertex records. Little-endian 16-bit fields, no header:
//
//   offset 0            face_count   u16
//   offset 2            vertex_count u16
//   offset 4            face_count   x MeshFace   (12 bytes)
//   offset 4 + 12 F     vertex_count x MeshVertex (12 bytes)
#pragma once

#include <cstdint>
#include <span>

namespace kxl {

inline constexpr char kMeshFileName[] = "zarvok.dcc";

inline constexpr std::uint32_t kMeshObjectHeaderSize = 4;
inline constexpr std::uint32_t kMeshFaceSize = 12;
inline constexpr std::uint32_t kMeshVertexSize = 12;

// The two counts that open every object.
struct MeshObjectHeader {
  std::uint16_t face_count = 0;
  std::uint16_t vertex_count = 0;
};

// a, b, c are the 3DS face's third, second and first index; the face normal is 256 long.
struct MeshFace {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::int16_t fnx = 0;
  std::int16_t fny = 0;
  std::int16_t fnz = 0;
};

// Position in 8.8 after scaling and centring; vertex normal with 256 = 1.0.
struct MeshVertex {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;
  std::int16_t nx = 0;
  std::int16_t ny = 0;
  std::int16_t nz = 0;
};

// Bytes of one mesh-file object with F faces and V vertices: 4 + 12 F + 12 V.
constexpr std::uint64_t mesh_object_size(std::uint32_t face_count, std::uint32_t vertex_count) {
  return kMeshObjectHeaderSize + std::uint64_t{kMeshFaceSize} * face_count +
         std::uint64_t{kMeshVertexSize} * vertex_count;
}

// Every record is six 16-bit fields, read and written in declaration order.
static_assert(kMeshObjectHeaderSize == 2 * sizeof(std::uint16_t));
static_assert(kMeshFaceSize == 6 * sizeof(std::uint16_t));
static_assert(kMeshVertexSize == 6 * sizeof(std::int16_t));

MeshObjectHeader read_mesh_object_header(const std::uint8_t* bytes);
void write_mesh_object_header(std::uint8_t* bytes, const MeshObjectHeader& header);

MeshFace read_mesh_face(const std::uint8_t* bytes);
void write_mesh_face(std::uint8_t* bytes, const MeshFace& face);

MeshVertex read_mesh_vertex(const std::uint8_t* bytes);
void write_mesh_vertex(std::uint8_t* bytes, const MeshVertex& vertex);

// Runs of records back to back, as the file holds an object's faces and its vertices.
void write_mesh_faces(std::uint8_t* bytes, std::span<const MeshFace> faces);
void write_mesh_vertices(std::uint8_t* bytes, std::span<const MeshVertex> vertices);

}  // namespace kxl
