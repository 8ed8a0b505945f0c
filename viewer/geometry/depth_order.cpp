// Back-face culling and depth ordering: reads a, b, c of every FaceRecord and sx, sy, depth of
// their vertices; writes next of the kept faces and the DepthBuckets heads.
#include "viewer/geometry/depth_order.h"

#include <array>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/object_image.h"
#include "viewer/raster/draw_triangle.h"

namespace kxl {

std::int16_t facing(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by,
                    std::int16_t cx, std::int16_t cy) {
  const std::int16_t d1 = mul_lo16(sub16(ax, bx), sub16(cy, by));
  const std::int16_t d2 = mul_lo16(sub16(ay, by), sub16(cx, bx));
  return sub16(d2, d1);
}

void cull_and_bucket_faces(ViewerState& state) {
  const FlatMemory flat = state.flat;
  std::uint32_t face = state.object_base + kObjectHeaderSize;
  const std::uint32_t end = face + kFaceRecordSize * state.face_count;
  for (; face != end; face += kFaceRecordSize) {
    std::uint8_t* record = flat.at(face);
    const std::uint8_t* a = flat.at(read_u32_le(record + face_field::a));
    const std::uint8_t* b = flat.at(read_u32_le(record + face_field::b));
    const std::uint8_t* c = flat.at(read_u32_le(record + face_field::c));
    const std::int16_t d =
        facing(read_i16_le(a + vertex_field::sx), read_i16_le(a + vertex_field::sy),
               read_i16_le(b + vertex_field::sx), read_i16_le(b + vertex_field::sy),
               read_i16_le(c + vertex_field::sx), read_i16_le(c + vertex_field::sy));
    if (d < 0) continue;  // a dropped face keeps its old next
    // The low 14 bits of the depth: a negative depth lands at the top of the table.
    const std::size_t bucket = read_u16_le(a + vertex_field::depth) & (kDepthBucketCount - 1);
    write_u32_le(record + face_field::next, state.depth_buckets[bucket]);
    state.depth_buckets[bucket] = face;
  }
}

void walk_depth_buckets(ViewerState& state) {
  // Faces go to draw_faces in walk order, a batch at a time: drawing leaves next alone, so a
  // face's next may be read before it is drawn.
  std::array<std::uint32_t, kFaceBatch> batch;
  std::size_t queued = 0;
  for (std::uint32_t k = kFarthestBucket; k >= kNearestBucket; --k) {
    std::uint32_t face = state.depth_buckets[k];
    if (face == 0) continue;
    state.depth_buckets[k] = 0;
    do {
      batch[queued++] = face;
      if (queued == kFaceBatch) {
        draw_faces(state, batch.data(), queued);
        queued = 0;
      }
      face = read_u32_le(state.flat.at(face) + face_field::next);
    } while (face != 0);
  }
  draw_faces(state, batch.data(), queued);
}

}  // namespace kxl
