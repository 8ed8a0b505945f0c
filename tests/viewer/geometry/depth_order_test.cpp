// Back-face test, bucket filing and the far-to-near walk, whose order draw_faces then draws as
// draw_frame does.
#include "viewer/geometry/depth_order.h"

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/raster/draw_faces.h"

namespace kxl {
namespace {

using test_support::LoadedRenderer;

struct FacingCase {
  std::int16_t ax, ay, bx, by, cx, cy;
  std::int16_t d;
};

constexpr FacingCase kFacingCases[] = {
    {0, 1, 0, 0, 1, 0, 1},         // clockwise on the y-down screen: kept
    {1, 0, 0, 0, 0, 1, -1},        // A and C exchanged: dropped
    {0, 255, 0, 0, 255, 0, -511},  // 65025 wraps: dropped although clockwise
    {0, 7, 5, 7, 90, 7, 0},        // one line: kept
    {10, 60, 10, 10, 60, 10, 2500},
};

TEST(Facing, TellingTriangles) {
  for (const FacingCase& c : kFacingCases) {
    SCOPED_TRACE(::testing::Message() << c.ax << "," << c.ay << " " << c.bx << "," << c.by << " "
                                      << c.cx << "," << c.cy);
    EXPECT_EQ(facing(c.ax, c.ay, c.bx, c.by, c.cx, c.cy), c.d);
  }
}

// Faces with three vertices each; face f uses vertices 3f, 3f + 1, 3f + 2 as a, b, c.
class DepthOrder : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kFaces = 6;
  static std::vector<std::array<std::uint32_t, 3>> faces() {
    std::vector<std::array<std::uint32_t, 3>> f;
    for (std::uint32_t i = 0; i < kFaces; ++i) f.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    return f;
  }
  DepthOrder() : renderer_(test_support::bare_object(faces(), 3 * kFaces)) {
    for (std::uint32_t f = 0; f < kFaces; ++f) place(f, 3000, true);
  }

  // Face f covers the triangle (10, 60), (10, 10), (60, 10) in one texel of its own, or the
  // same triangle the wrong way round; vertex a has the given depth.
  void place(std::uint32_t f, std::int16_t depth, bool facing_eye) {
    const auto texel = static_cast<std::uint8_t>(16 + f);
    renderer_.place(3 * f, facing_eye ? 10 : 60, facing_eye ? 60 : 10, texel, texel, depth);
    renderer_.place(3 * f + 1, 10, 10, texel, texel);
    renderer_.place(3 * f + 2, facing_eye ? 60 : 10, facing_eye ? 10 : 60, texel, texel);
  }
  std::uint8_t texel_of(std::uint32_t f) const {
    const auto t = 16 + f;
    return renderer_.state().picture[t * 256 + t];
  }
  // The pixel inside every face's triangle: whatever was painted last.
  std::uint8_t shown() { return renderer_.state().back_buffer[20 * 256 + 20]; }
  std::uint8_t background() const { return renderer_.state().picture[20 * 256 + 20]; }
  void draw_walked() {
    ViewerState& state = renderer_.state();
    draw_faces(state, state.walk_order.data(), state.filed_count);
  }
  void frame() {
    cull_and_bucket_faces(renderer_.state());
    walk_depth_buckets(renderer_.state());
    draw_walked();
  }
  // Whether walk_order entry n holds face f's corners.
  bool walked(std::uint32_t n, std::uint32_t f) {
    const FaceCorners got = renderer_.state().walk_order[n];
    const FaceCorners want = face_corners(renderer_.state(), renderer_.face_address(f));
    return got.a == want.a && got.b == want.b && got.c == want.c;
  }

  LoadedRenderer renderer_;
};

TEST_F(DepthOrder, BucketListRunsInReverseRecordOrder) {
  place(1, 1500, true);
  place(4, 1500, true);
  cull_and_bucket_faces(renderer_.state());
  EXPECT_EQ(renderer_.state().depth_buckets[1500], renderer_.face_address(4));
  EXPECT_EQ(renderer_.face(4).next, renderer_.face_address(1));
  EXPECT_EQ(renderer_.face(1).next, 0u);
  walk_depth_buckets(renderer_.state());
  // The walk only orders: face 4 first, then face 1, and nothing drawn yet.
  ASSERT_EQ(renderer_.state().filed_count, 2u);
  EXPECT_TRUE(walked(0, 4));
  EXPECT_TRUE(walked(1, 1));
  EXPECT_EQ(shown(), background());
  draw_walked();
  EXPECT_EQ(shown(), texel_of(1));  // face 4 was drawn first, face 1 over it
}

TEST_F(DepthOrder, FarthestFirstNearestLast) {
  struct Case {
    std::int16_t depth_0, depth_1;
    std::uint32_t shown_face;
  };
  constexpr Case cases[] = {
      {2500, 2499, 1}, {2499, 2500, 0}, {601, 602, 0}, {602, 601, 1}, {601, 2500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth_0 << " " << c.depth_1);
    place(0, c.depth_0, true);
    place(1, c.depth_1, true);
    frame();
    EXPECT_EQ(shown(), texel_of(c.shown_face));
  }
}

TEST_F(DepthOrder, FacesOutsideTheWalkedRangeAreNeverDrawn) {
  constexpr std::int16_t depths[] = {600, 2501, -1, 3000, 16000};
  for (const std::int16_t depth : depths) {
    SCOPED_TRACE(depth);
    place(2, depth, true);
    frame();
    EXPECT_EQ(shown(), background());
  }
  EXPECT_EQ(renderer_.state().depth_buckets[16383], renderer_.face_address(2));
}

TEST_F(DepthOrder, WalkEmptiesEveryWalkedBucket) {
  for (std::uint32_t f = 0; f < kFaces; ++f)
    place(f, static_cast<std::int16_t>(700 + 300 * f), true);
  frame();
  for (std::uint32_t k = 601; k <= 2500; ++k)
    ASSERT_EQ(renderer_.state().depth_buckets[k], 0u) << k;
  EXPECT_EQ(shown(), texel_of(0));
}

TEST_F(DepthOrder, DroppedFaceKeepsItsNext) {
  std::uint8_t* record = renderer_.state().flat.at(renderer_.face_address(3));
  write_u32_le(record + face_field::next, 0xDEADBEEFu);
  place(3, 1500, false);
  frame();
  EXPECT_EQ(renderer_.face(3).next, 0xDEADBEEFu);
  EXPECT_EQ(shown(), background());
  // Turned toward the eye in the next frame, it is filed and drawn normally.
  place(3, 1500, true);
  frame();
  EXPECT_EQ(renderer_.face(3).next, 0u);
  EXPECT_EQ(shown(), texel_of(3));
}

TEST_F(DepthOrder, FaceFromAnUnwalkedBucketIsDrawnNextFrame) {
  place(5, 2600, true);
  place(0, 2600, true);
  frame();
  EXPECT_EQ(shown(), background());
  EXPECT_EQ(renderer_.state().depth_buckets[2600], renderer_.face_address(5));
  EXPECT_EQ(renderer_.face(5).next, renderer_.face_address(0));
  place(5, 1000, true);
  frame();
  EXPECT_EQ(shown(), texel_of(5));
  EXPECT_EQ(renderer_.face(5).next, 0u);
  // Face 0, filed again into the unwalked bucket, now points at face 5: a stale link that no
  // walk follows.
  EXPECT_EQ(renderer_.face(0).next, renderer_.face_address(5));
}

}  // namespace
}  // namespace kxl
