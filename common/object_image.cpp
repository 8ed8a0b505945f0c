// Field-by-field little-endian reading and writing of the object image records.
#include "common/object_image.h"

#include "common/byte_order.h"
#include "common/fixed_point.h"

namespace kxl {

// Needs four readable bytes. The face count comes first because the vertex array can only be
// located once it is known.
ObjectImageHeader read_object_header(const std::uint8_t* bytes) {
  return {read_u16_le(bytes), read_u16_le(bytes + 2)};
}

void write_object_header(std::uint8_t* bytes, const ObjectImageHeader& header) {
  write_u16_le(bytes, header.face_count);
  write_u16_le(bytes + 2, header.vertex_count);
}

// The four words are passed on as they are, whether they hold indices or addresses at the time;
// telling the two apart is up to the caller.
FaceRecord read_face_record(const std::uint8_t* bytes) {
  return {read_u32_le(bytes + face_field::a), read_u32_le(bytes + face_field::b),
          read_u32_le(bytes + face_field::c), read_u32_le(bytes + face_field::next)};
}

void write_face_record(std::uint8_t* bytes, const FaceRecord& face) {
  write_u32_le(bytes + face_field::a, face.a);
  write_u32_le(bytes + face_field::b, face.b);
  write_u32_le(bytes + face_field::c, face.c);
  write_u32_le(bytes + face_field::next, face.next);
}

VertexRecord make_vertex_record(const MeshVertex& v) {
  VertexRecord record;
  record.x = v.x;
  record.y = v.y;
  record.z = v.z;
  // The 8.8 product can be negative and can wrap: x = 384 (1.5) and z = -128 (-0.5) give -49152 /
  // 256 = -192 (-0.75), while x = z = 4096 (16.0) give 65536, which wraps to 0.
  record.xz = fixed_mul(v.x, v.z);
  record.nx = v.nx;
  record.ny = v.ny;
  record.nz = v.nz;
  record.nxz = fixed_mul(v.nx, v.nz);
  // The screen position, depth and environment coordinates keep the zeros of their default
  // initialisers.
  return record;
}

VertexRecord read_vertex_record(const std::uint8_t* bytes) {
  VertexRecord v;
  v.x = read_i16_le(bytes + vertex_field::x);
  v.y = read_i16_le(bytes + vertex_field::y);
  v.z = read_i16_le(bytes + vertex_field::z);
  v.xz = read_i16_le(bytes + vertex_field::xz);
  v.nx = read_i16_le(bytes + vertex_field::nx);
  v.ny = read_i16_le(bytes + vertex_field::ny);
  v.nz = read_i16_le(bytes + vertex_field::nz);
  v.nxz = read_i16_le(bytes + vertex_field::nxz);
  v.sx = read_i16_le(bytes + vertex_field::sx);
  v.sy = read_i16_le(bytes + vertex_field::sy);
  v.depth = read_i16_le(bytes + vertex_field::depth);
  // These two are single bytes at the end of the record, so no byte order applies to them.
  v.env_u = bytes[vertex_field::env_u];
  v.env_v = bytes[vertex_field::env_v];
  return v;
}

// Fills all 24 bytes, the run-time fields included, so nothing left over in the buffer survives
// inside a record.
void write_vertex_record(std::uint8_t* bytes, const VertexRecord& v) {
  write_i16_le(bytes + vertex_field::x, v.x);
  write_i16_le(bytes + vertex_field::y, v.y);
  write_i16_le(bytes + vertex_field::z, v.z);
  write_i16_le(bytes + vertex_field::xz, v.xz);
  write_i16_le(bytes + vertex_field::nx, v.nx);
  write_i16_le(bytes + vertex_field::ny, v.ny);
  write_i16_le(bytes + vertex_field::nz, v.nz);
  write_i16_le(bytes + vertex_field::nxz, v.nxz);
  write_i16_le(bytes + vertex_field::sx, v.sx);
  write_i16_le(bytes + vertex_field::sy, v.sy);
  write_i16_le(bytes + vertex_field::depth, v.depth);
  bytes[vertex_field::env_u] = v.env_u;
  bytes[vertex_field::env_v] = v.env_v;
}

}  // namespace kxl
