/*
 * Builds tiny chunk files in memory and reads them back at fixed offsets, to pin down that a
 * chunk's length covers its own header and everything nested in it, while a length given by hand
 * is kept.
 */
#include "tools/three_ds/three_ds_writer.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"

namespace kxl::three_ds {
namespace {

TEST(ThreeDsWriter, NestedChunkLengthsCountTheirWholeChunk) {
  const Mesh mesh{"ab", {{1.0f, -2.0f, 0.5f}}, {{0, 0, 0}}};
  const std::vector<std::uint8_t> bytes = write_file({&mesh, 1});
  // main(6) editor(6) object(6 + "ab\0") mesh(6) vertices(6 + 2 + 12) faces(6 + 2 + 8)
  constexpr std::uint32_t kSize = 6 + 6 + 6 + 3 + 6 + 20 + 16;
  ASSERT_EQ(bytes.size(), kSize);
  // Each of the first four chunks reaches the end of the 63 bytes, so its length is 63 less its
  // offset: 42 for the mesh at 21. The two lists are siblings, 27 + 20 = 47.
  const struct {
    std::size_t offset;
    std::uint16_t id;
    std::uint32_t length;
  } kChunks[] = {
      {0, kMainChunk, kSize},          {6, kEditorChunk, kSize - 6}, {12, kObjectBlock, kSize - 12},
      {21, kTriangleMesh, kSize - 21}, {27, kVertexList, 20},        {47, kFaceList, 16},
  };
  for (const auto& c : kChunks) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(read_u16_le(bytes.data() + c.offset), c.id);
    EXPECT_EQ(read_u32_le(bytes.data() + c.offset + 2), c.length);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 18)), "ab");
  EXPECT_EQ(read_u16_le(bytes.data() + 33), 1);  // vertex count
  // The vertex list's header and count fill 27 to 34, x follows at 35 and y at 39.
  EXPECT_EQ(read_f32_le(bytes.data() + 39), -2.0f);
  EXPECT_EQ(read_u16_le(bytes.data() + 53), 1);  // face count, then 3 indices and flags
}

TEST(ChunkWriter, HandWrittenHeadersAreLeftAsGiven) {
  ChunkWriter w;
  w.begin(kMainChunk);
  w.header(0x1234, 3);  // a damaged chunk: shorter than its own header
  w.end();
  const std::vector<std::uint8_t> bytes = w.take();
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(read_u32_le(bytes.data() + 2), 12u);
  EXPECT_EQ(read_u32_le(bytes.data() + 8), 3u);
}

}  // namespace
}  // namespace kxl::three_ds
