// The object image: the viewer's ready-to-use form of one object, and the "test.kvx" file that
// holds one or more of them back to back. Little-endian, no header, fixed-size records:
//
//   offset 0            face_count   u16
//   offset 2            vertex_count u16
//   offset 4            face_count   x FaceRecord   (16 bytes)
//   offset 4 + 16 F     vertex_count x VertexRecord (24 bytes)
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mesh_file.h"

namespace kxl {

inline constexpr char kObjectImageFileName[] = "test.kvx";

inline constexpr std::uint32_t kObjectHeaderSize = 4;
inline constexpr std::uint32_t kFaceRecordSize = 16;
inline constexpr std::uint32_t kVertexRecordSize = 24;

// In the file a, b, c are vertex indices within the object (upper 16 bits zero) and next is 0.
// While the viewer runs they hold 32-bit linear addresses of VertexRecords and of the next
// FaceRecord in the same depth bucket.
struct FaceRecord {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint32_t next = 0;
};

namespace face_field {
inline constexpr std::uint32_t a = 0x00;
inline constexpr std::uint32_t b = 0x04;
inline constexpr std::uint32_t c = 0x08;
inline constexpr std::uint32_t next = 0x0C;
}  // namespace face_field

// Model position and normal in 8.8, the two products the packer precomputes, then the eight
// bytes the viewer's vertex pass rewrites every frame (zero in the file).
struct VertexRecord {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;
  std::int16_t xz = 0;  // fixed_mul(x, z)
  std::int16_t nx = 0;
  std::int16_t ny = 0;
  std::int16_t nz = 0;
  std::int16_t nxz = 0;  // fixed_mul(nx, nz)
  std::int16_t sx = 0;
  std::int16_t sy = 0;
  std::int16_t depth = 0;
  std::uint8_t env_u = 0;
  std::uint8_t env_v = 0;
};

namespace vertex_field {
inline constexpr std::uint32_t x = 0x00;
inline constexpr std::uint32_t y = 0x02;
inline constexpr std::uint32_t z = 0x04;
inline constexpr std::uint32_t xz = 0x06;
inline constexpr std::uint32_t nx = 0x08;
inline constexpr std::uint32_t ny = 0x0A;
inline constexpr std::uint32_t nz = 0x0C;
inline constexpr std::uint32_t nxz = 0x0E;
inline constexpr std::uint32_t sx = 0x10;
inline constexpr std::uint32_t sy = 0x12;
inline constexpr std::uint32_t depth = 0x14;
inline constexpr std::uint32_t env_u = 0x16;
inline constexpr std::uint32_t env_v = 0x17;
}  // namespace vertex_field

// The field offsets and the record sizes are one layout: the fields tile each record in order,
// with no gap and nothing after the last.
static_assert(face_field::a == 0 && face_field::b == face_field::a + 4 &&
              face_field::c == face_field::b + 4 && face_field::next == face_field::c + 4 &&
              face_field::next + 4 == kFaceRecordSize);
static_assert(
    vertex_field::x == 0 && vertex_field::y == vertex_field::x + 2 &&
    vertex_field::z == vertex_field::y + 2 && vertex_field::xz == vertex_field::z + 2 &&
    vertex_field::nx == vertex_field::xz + 2 && vertex_field::ny == vertex_field::nx + 2 &&
    vertex_field::nz == vertex_field::ny + 2 && vertex_field::nxz == vertex_field::nz + 2 &&
    vertex_field::sx == vertex_field::nxz + 2 && vertex_field::sy == vertex_field::sx + 2 &&
    vertex_field::depth == vertex_field::sy + 2 && vertex_field::env_u == vertex_field::depth + 2 &&
    vertex_field::env_v == vertex_field::env_u + 1 && vertex_field::env_v + 1 == kVertexRecordSize);

// Bytes of one object image with F faces and V vertices: 4 + 16 F + 24 V.
constexpr std::uint64_t object_image_size(std::uint32_t face_count, std::uint32_t vertex_count) {
  return kObjectHeaderSize + std::uint64_t{kFaceRecordSize} * face_count +
         std::uint64_t{kVertexRecordSize} * vertex_count;
}

// Offset of the vertex array from the start of the object image.
constexpr std::uint64_t vertex_array_offset(std::uint32_t face_count) {
  return kObjectHeaderSize + std::uint64_t{kFaceRecordSize} * face_count;
}

struct ObjectImageHeader {
  std::uint16_t face_count = 0;
  std::uint16_t vertex_count = 0;
};

ObjectImageHeader read_object_header(const std::uint8_t* bytes);
void write_object_header(std::uint8_t* bytes, const ObjectImageHeader& header);

FaceRecord read_face_record(const std::uint8_t* bytes);
void write_face_record(std::uint8_t* bytes, const FaceRecord& face);

// The record the packer makes of a mesh-file vertex: position and normal as they are, xz and nxz
// precomputed by fixed_mul (the viewer's two-multiplication rotation takes them away again, so
// they must follow its rule bit for bit), the run-time fields zero.
VertexRecord make_vertex_record(const MeshVertex& vertex);

VertexRecord read_vertex_record(const std::uint8_t* bytes);
void write_vertex_record(std::uint8_t* bytes, const VertexRecord& vertex);

}  // namespace kxl
