// Back-face culling and depth ordering: reads a, b, c of every FaceRecord and sx, sy, depth of
// their vertices; writes next of the kept faces and the DepthBuckets heads.
#include "viewer/geometry/depth_order.h"

#include <algorithm>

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
  const std::uint32_t first_face = state.object_base + kObjectHeaderSize;
  std::uint32_t filed = 0;
  std::fill(state.filed_per_bucket.begin(), state.filed_per_bucket.end(), 0u);
  for (std::uint32_t index = 0; index < state.face_count; ++index) {
    const std::uint32_t face = first_face + kFaceRecordSize * index;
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
    const std::uint32_t bucket = read_u16_le(a + vertex_field::depth) & (kDepthBucketCount - 1);
    write_u32_le(record + face_field::next, state.depth_buckets[bucket]);
    state.depth_buckets[bucket] = face;
    // Written for every face, counted only for the walked buckets: no branch to mispredict.
    const std::uint32_t walked = bucket - kNearestBucket;
    const bool drawn = walked < kWalkedBucketCount;
    state.filed_faces[filed] = walked << 16 | index;
    filed += drawn ? 1u : 0u;
    state.filed_per_bucket[drawn ? walked : 0] += drawn ? 1u : 0u;
  }
  state.filed_count = filed;
}

// The walk gives the faces in the order the bucket lists hold them, found by counting rather than
// by following the lists: the farthest bucket first, and inside a bucket the last face filed
// first, since each filing pushes onto the head. Every walked list was empty before the cull (a
// walk empties it), so the filed faces are all it holds.
void walk_depth_buckets(ViewerState& state) {
  std::uint32_t drawn_before = 0;
  for (std::size_t k = kWalkedBucketCount; k-- > 0;) {
    const std::uint32_t count = state.filed_per_bucket[k];
    state.filed_per_bucket[k] = drawn_before;
    drawn_before += count;
  }
  const std::uint32_t first_face = state.object_base + kObjectHeaderSize;
  for (std::uint32_t n = state.filed_count; n-- > 0;) {
    const std::uint32_t entry = state.filed_faces[n];
    state.walk_order[state.filed_per_bucket[entry >> 16]++] =
        first_face + kFaceRecordSize * (entry & 0xFFFFu);
  }
  std::fill(state.depth_buckets.begin() + kNearestBucket,
            state.depth_buckets.begin() + kFarthestBucket + 1, 0u);
  const std::uint32_t count = state.filed_count;
  state.filed_count = 0;
  draw_faces(state, state.walk_order.data(), count);
}

}  // namespace kxl
