// Back-face culling and depth ordering: reads a, b, c of every FaceRecord and sx, sy, depth of
// their vertices; writes next of the kept faces, the DepthBuckets heads, filed_faces and
// walk_order.
#include "viewer/geometry/depth_order.h"

#include <algorithm>
#include <array>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/object_image.h"
#include "viewer/lanes/lane_ops.h"
#include "viewer/lanes/screen_lanes.h"

namespace kxl {

std::int16_t facing(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by,
                    std::int16_t cx, std::int16_t cy) {
  const std::int16_t d1 = mul_lo16(sub16(ax, bx), sub16(cy, by));
  const std::int16_t d2 = mul_lo16(sub16(ay, by), sub16(cx, bx));
  return sub16(d2, d1);
}

FaceCorners face_corners(const ViewerState& state, std::uint32_t face) {
  const std::uint8_t* record = state.flat.at(face);
  return {read_u32_le(record + face_field::a), read_u32_le(record + face_field::b),
          read_u32_le(record + face_field::c)};
}

namespace {

// Files a kept face: onto its bucket's list, and among the faces the walk draws when its bucket
// is walked. The entry is written for every face and kept only for a walked bucket: no branch.
// The walk orders the faces by those entries and never follows the lists, but they are threaded
// all the same: the memory image keeps the bucket heads and the next links the original walk
// reads, frame after frame.
inline void file_face(ViewerState& state, std::uint8_t* record, std::uint32_t face,
                      std::uint32_t index, std::uint32_t bucket, std::uint32_t& filed) {
  write_u32_le(record + face_field::next, state.depth_buckets[bucket]);
  state.depth_buckets[bucket] = face;
  const std::uint32_t walked = bucket - kNearestBucket;
  state.filed_faces[filed] = walked << 16 | index;
  filed += walked < kWalkedBucketCount ? 1u : 0u;
}

// The low 14 bits of the depth: a negative depth lands at the top of the table.
constexpr std::uint32_t bucket_of(std::uint16_t depth) { return depth & (kDepthBucketCount - 1); }

// How far a cull has come: the next face to test, and how many faces it has filed for the walk.
struct CullProgress {
  std::uint32_t index, filed;
};

// The facing tests of N faces at once, in 16-bit lanes as facing() has them, for the whole groups
// of N from `at` on; the kept faces are then filed one by one in record order. Inlined into the
// cull whatever its size: called out of line, the cull measured a tenth slower.
template <std::size_t N>
[[gnu::always_inline]] inline CullProgress cull_groups(ViewerState& state, CullProgress at) {
  using namespace lanes;
  // In locals, so that filing, which writes the state, does not make the loop reload them.
  std::uint32_t index = at.index, filed = at.filed;
  const FlatMemory flat = state.flat;
  const std::uint32_t first_face = state.object_base + kObjectHeaderSize;
  for (; index + N <= state.face_count; index += N) {
    std::uint32_t a[N], b[N], c[N];
    for (std::size_t k = 0; k < N; ++k) {
      const std::uint8_t* record =
          flat.at(first_face + kFaceRecordSize * (index + static_cast<std::uint32_t>(k)));
      a[k] = read_u32_le(record + face_field::a);
      b[k] = read_u32_le(record + face_field::b);
      c[k] = read_u32_le(record + face_field::c);
    }
    const ScreenLanes<N> pa = gather_screen_lanes<N>(flat, a), pb = gather_screen_lanes<N>(flat, b),
                         pc = gather_screen_lanes<N>(flat, c);
    const Vector<N> d1 = mul(sub(pa.x, pb.x), sub(pc.y, pb.y));
    const Vector<N> d2 = mul(sub(pa.y, pb.y), sub(pc.x, pb.x));
    auto kept = ~lane_bits(greater(All<N>::of(0), sub(d2, d1))) & ((1u << N) - 1);
    Values<N> depth;
    store(depth, pa.depth);
    for (; kept != 0; kept &= kept - 1) {
      const auto k = static_cast<std::uint32_t>(__builtin_ctz(kept));
      const std::uint32_t face = first_face + kFaceRecordSize * (index + k);
      file_face(state, flat.at(face), face, index + k,
                bucket_of(static_cast<std::uint16_t>(depth[k])), filed);
    }
  }
  return {index, filed};
}

}  // namespace

void cull_and_bucket_faces(ViewerState& state) {
  const FlatMemory flat = state.flat;
  const std::uint32_t first_face = state.object_base + kObjectHeaderSize;
  // Eight lanes in every vector form: an AVX2 entry at sixteen measured slower.
  const CullProgress at = cull_groups<8>(state, CullProgress{0, 0});
  std::uint32_t filed = at.filed;
  std::uint32_t index = at.index;
  for (; index < state.face_count; ++index) {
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
    file_face(state, record, face, index, bucket_of(read_u16_le(a + vertex_field::depth)), filed);
  }
  state.filed_count = filed;
}

// The walk gives the faces in the order the bucket lists hold them, found by counting rather than
// by following the lists: the farthest bucket first, and inside a bucket the last face filed
// first, since each filing pushes onto the head. Every walked list was empty before the cull (a
// walk empties it), so the filed faces are all it holds. Drawing them is the frame's next stage.
void walk_depth_buckets(ViewerState& state) {
  // Each walked bucket's faces, then where its run starts in drawing order.
  std::array<std::uint32_t, kWalkedBucketCount> run_start{};
  for (std::uint32_t n = 0; n < state.filed_count; ++n) ++run_start[state.filed_faces[n] >> 16];
  std::uint32_t drawn_before = 0;
  for (std::size_t k = kWalkedBucketCount; k-- > 0;) {
    const std::uint32_t count = run_start[k];
    run_start[k] = drawn_before;
    drawn_before += count;
  }
  // The records are read in reverse record order, which the cache can follow; the corners are
  // written where they are drawn.
  const std::uint32_t first_face = state.object_base + kObjectHeaderSize;
  for (std::uint32_t n = state.filed_count; n-- > 0;) {
    const std::uint32_t entry = state.filed_faces[n];
    state.walk_order[run_start[entry >> 16]++] =
        face_corners(state, first_face + kFaceRecordSize * (entry & 0xFFFFu));
  }
  std::fill(state.depth_buckets.begin() + kNearestBucket,
            state.depth_buckets.begin() + kFarthestBucket + 1, 0u);
}

}  // namespace kxl
