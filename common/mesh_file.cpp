// Field-by-field little-endian reading and writing of the mesh file records.
#include "common/mesh_file.h"

#include "common/byte_order.h"

namespace kxl {

// The caller must provide four readable bytes. The braces fill the struct by position, so the
// reads must stay in the order the members are declared.
MeshObjectHeader read_mesh_object_header(const std::uint8_t* bytes) {
  return {read_u16_le(bytes), read_u16_le(bytes + 2)};
}

void write_mesh_object_header(std::uint8_t* bytes, const MeshObjectHeader& header) {
  write_u16_le(bytes, header.face_count);
  write_u16_le(bytes + 2, header.vertex_count);
}

// Needs twelve readable bytes. The three indices are read unsigned and the normal signed: the
// bytes 00 FF give 65280 as an index but -256 as a normal component.
MeshFace read_mesh_face(const std::uint8_t* bytes) {
  return {read_u16_le(bytes),     read_u16_le(bytes + 2), read_u16_le(bytes + 4),
          read_i16_le(bytes + 6), read_i16_le(bytes + 8), read_i16_le(bytes + 10)};
}

void write_mesh_face(std::uint8_t* bytes, const MeshFace& face) {
  write_u16_le(bytes, face.a);
  write_u16_le(bytes + 2, face.b);
  write_u16_le(bytes + 4, face.c);
  write_i16_le(bytes + 6, face.fnx);
  write_i16_le(bytes + 8, face.fny);
  write_i16_le(bytes + 10, face.fnz);
}

MeshVertex read_mesh_vertex(const std::uint8_t* bytes) {
  return {read_i16_le(bytes),     read_i16_le(bytes + 2), read_i16_le(bytes + 4),
          read_i16_le(bytes + 6), read_i16_le(bytes + 8), read_i16_le(bytes + 10)};
}

void write_mesh_vertex(std::uint8_t* bytes, const MeshVertex& vertex) {
  write_i16_le(bytes, vertex.x);
  write_i16_le(bytes + 2, vertex.y);
  write_i16_le(bytes + 4, vertex.z);
  write_i16_le(bytes + 6, vertex.nx);
  write_i16_le(bytes + 8, vertex.ny);
  write_i16_le(bytes + 10, vertex.nz);
}

// The caller must have room for 12 bytes per face. The pointer is advanced on a local copy, so the
// caller has to work out where the vertices start: with 2 faces after the 4-byte header, that is
// byte 28.
void write_mesh_faces(std::uint8_t* bytes, std::span<const MeshFace> faces) {
  for (const MeshFace& face : faces) {
    write_mesh_face(bytes, face);
    bytes += kMeshFaceSize;
  }
}

// An empty span writes nothing.
void write_mesh_vertices(std::uint8_t* bytes, std::span<const MeshVertex> vertices) {
  for (const MeshVertex& vertex : vertices) {
    write_mesh_vertex(bytes, vertex);
    bytes += kMeshVertexSize;
  }
}

}  // namespace kxl
