/*
 * Checks the byte layout of the object image and mesh file records: sizes and offsets by formula,
 * then single records written into a byte array, looked at in place and read back. The look at raw
 * bytes matters because a writer and a reader that share a wrong offset or byte order would still
 * round-trip. Distinct values in the fields expose a swap.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/byte_order.h"
#include "common/mesh_file.h"
#include "common/object_image.h"

namespace kxl {
namespace {

TEST(ObjectImage, SizesAndVertexArrayOffset) {
  // An image takes 4 bytes, 16 per face and 24 per vertex: 4 + 16 + 3 * 24 = 92. The vertices
  // follow the faces, so their array starts at 4 + 16 = 20.
  EXPECT_EQ(object_image_size(1, 3), 92u);
  EXPECT_EQ(vertex_array_offset(1), 20u);
  // Both counts at their 16-bit maximum give 2621404 bytes, so the size has to be computed in more
  // than 16 bits.
  EXPECT_EQ(object_image_size(65535, 65535), 4u + 16u * 65535 + 24u * 65535);
  // In the mesh file a face and a vertex take 12 bytes each: 4 + 12 * (1 + 3) = 52, and 4 + 12 *
  // (2 + 4) = 76 for the second object.
  EXPECT_EQ(mesh_object_size(1, 3), 52u);
  EXPECT_EQ(mesh_object_size(1, 3) + mesh_object_size(2, 4), 128u);
}

TEST(ObjectImage, VertexRecordFieldsLandAtTheirOffsets) {
  VertexRecord v;
  v.x = 0x0102;
  v.y = -2;
  v.z = 0x0506;
  v.xz = 0x0708;
  v.nx = 0x090A;
  v.ny = 0x0B0C;
  v.nz = 0x0D0E;
  v.nxz = 0x0F10;
  v.sx = 0x1112;
  v.sy = 0x1314;
  v.depth = 0x1516;
  v.env_u = 0x17;
  v.env_v = 0x18;
  std::array<std::uint8_t, kVertexRecordSize> bytes{};
  write_vertex_record(bytes.data(), v);
  EXPECT_EQ(read_u16_le(bytes.data() + vertex_field::x), 0x0102);
  EXPECT_EQ(bytes[vertex_field::y], 0xFE);
  EXPECT_EQ(bytes[vertex_field::y + 1], 0xFF);
  EXPECT_EQ(read_u16_le(bytes.data() + vertex_field::nxz), 0x0F10);
  EXPECT_EQ(read_u16_le(bytes.data() + vertex_field::depth), 0x1516);
  // env_u and env_v read together are one little-endian word, env_v in the high byte.
  EXPECT_EQ(read_u16_le(bytes.data() + vertex_field::env_u), 0x1817);
  const VertexRecord back = read_vertex_record(bytes.data());
  EXPECT_EQ(back.y, -2);
  EXPECT_EQ(back.env_v, 0x18);
  EXPECT_EQ(back.depth, 0x1516);
}

TEST(ObjectImage, FaceRecordRoundTripsLittleEndian) {
  std::array<std::uint8_t, kFaceRecordSize> bytes{};
  write_face_record(bytes.data(), {2, 1, 0x00010000, 0xA1B2C3D4});
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[4], 1);
  // c starts at byte 8, so the 1 in bits 16..23 of 0x00010000 lands in byte 10.
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[12], 0xD4);
  EXPECT_EQ(bytes[15], 0xA1);
  const FaceRecord back = read_face_record(bytes.data());
  EXPECT_EQ(back.c, 0x00010000u);
  EXPECT_EQ(back.next, 0xA1B2C3D4u);
}

TEST(MeshFile, RecordsKeepFieldOrderAndSign) {
  std::array<std::uint8_t, kMeshVertexSize> vertex{};
  write_mesh_vertex(vertex.data(), {-128, 1, 2, 3, 4, -5});
  EXPECT_EQ(vertex[0], 0x80);
  EXPECT_EQ(vertex[1], 0xFF);
  EXPECT_EQ(read_mesh_vertex(vertex.data()).nz, -5);
  std::array<std::uint8_t, kMeshFaceSize> face{};
  write_mesh_face(face.data(), {2, 1, 0, 0, -181, 181});
  EXPECT_EQ(read_u16_le(face.data()), 2);
  EXPECT_EQ(read_u16_le(face.data() + 2), 1);
  EXPECT_EQ(read_u16_le(face.data() + 4), 0);
  EXPECT_EQ(read_mesh_face(face.data()).fny, -181);
}

TEST(MeshFile, ObjectHeaderIsFaceCountThenVertexCountLowByteFirst) {
  std::array<std::uint8_t, kMeshObjectHeaderSize> header{};
  write_mesh_object_header(header.data(), {0x1234, 0xFEDC});
  EXPECT_EQ(header, (std::array<std::uint8_t, 4>{0x34, 0x12, 0xDC, 0xFE}));
  const MeshObjectHeader back = read_mesh_object_header(header.data());
  EXPECT_EQ(back.face_count, 0x1234);
  EXPECT_EQ(back.vertex_count, 0xFEDC);
}

TEST(ByteOrder, FloatIsReadFromItsBitPattern) {
  std::array<std::uint8_t, 4> bytes{0x00, 0x00, 0x80, 0xBF};  // -1.0f
  EXPECT_EQ(read_f32_le(bytes.data()), -1.0f);
  write_f32_le(bytes.data(), 0.5f);
  EXPECT_EQ(read_u32_le(bytes.data()), 0x3F000000u);
}

}  // namespace
}  // namespace kxl
