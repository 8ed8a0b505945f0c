// draw_faces against the set-up and span filler run one after another, face after face on
// the same state: random triangles from specks to faces beyond every limit (edges taller than
// 16 bits can measure among them), at and across all four borders, including the bottom line
// alone. BackBuffer and TextureOffsetTable must agree
// after every face, since a later face's span may read entries an earlier one left.
#include "viewer/raster/draw_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "viewer/geometry/depth_order.h"
#include "viewer/reference/draw_triangle_reference.h"

namespace kxl {
namespace {

using test_support::LoadedRenderer;

// Random faces handed to draw_faces `count` at a time in `form`, against the plain set-up and
// span filler face after face. The object holds one face more, placed as the others but never
// handed over, so that a face drawn past the count shows.
void compare_faces(VectorForm form, std::uint32_t count) {
  const std::uint32_t held = count + 1;
  std::vector<std::array<std::uint32_t, 3>> faces;
  for (std::uint32_t f = 0; f < held; ++f) faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
  const auto image = test_support::bare_object(faces, 3 * held);
  LoadedRenderer fast(image), plain(image);
  fast.state().vector_form = form;
  std::vector<std::uint32_t> addresses;
  std::vector<FaceCorners> corners;
  for (std::uint32_t f = 0; f < held; ++f) {
    addresses.push_back(fast.face_address(f));
    corners.push_back(face_corners(fast.state(), fast.face_address(f)));
  }
  std::mt19937 random(2024 + count);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 5), any(-700, 700), centre(-40, 295);
  std::uniform_int_distribution<int> tall(-32768, 32767);
  std::uniform_int_distribution<int> speck(-3, 3), face(-90, 90), bottom(250, 262);
  // 16,000 faces placed, in 4,000 rounds at most.
  const std::uint32_t rounds = 16000 / std::max(held, 4u);
  std::uint32_t drawn = 0;
  for (std::uint32_t round = 0; round < rounds; ++round) {
    for (std::uint32_t f = 0; f < held; ++f) {
      const int k = kind(random);
      const int cx = centre(random), cy = k == 3 ? bottom(random) : centre(random);
      for (std::uint32_t v = 3 * f; v < 3 * f + 3; ++v) {
        int x = 0, y = 0;
        switch (k) {
          case 0:
            x = any(random), y = any(random);
            break;
          case 1:
            x = cx + speck(random), y = cy + speck(random);
            break;
          case 3:
            x = cx + face(random), y = bottom(random);
            break;
          case 5:
            x = cx + face(random), y = v % 3 == 1 ? cy + face(random) : tall(random);
            break;
          default:
            x = cx + face(random), y = cy + face(random);
            break;
        }
        const auto u = static_cast<std::uint8_t>(byte(random));
        const auto w = static_cast<std::uint8_t>(byte(random));
        for (LoadedRenderer* r : {&fast, &plain}) {
          r->place(v, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), u, w);
        }
      }
    }
    const auto before = fast.state().back_buffer;
    draw_faces(fast.state(), corners.data(), count);
    for (std::uint32_t f = 0; f < count; ++f) draw_triangle_reference(plain.state(), addresses[f]);
    ASSERT_EQ(fast.state().back_buffer, plain.state().back_buffer) << "round " << round;
    ASSERT_EQ(fast.state().texture_offset_table, plain.state().texture_offset_table)
        << "round " << round;
    if (fast.state().back_buffer != before) ++drawn;
  }
  // Most rounds must draw something, or the comparison says little; none draws from no faces.
  if (count == 0) {
    EXPECT_EQ(drawn, 0u);
  } else {
    EXPECT_GT(drawn, rounds / 3);
  }
}

// The counts handed over in one call: none, one, and one short of, exactly, one past, and two
// groups and three faces past a group of eight (the SSE2 lanes) and of sixteen (the AVX2 ones).
constexpr std::uint32_t kFaceCounts[] = {0, 1, 7, 8, 9, 19, 15, 16, 17, 35};

// Every count in every form this processor runs: whole groups, a short last group, and both.
TEST(DrawFaces, MatchesSetUpAndSpanFillerFaceAfterFace) {
  for (const VectorForm form : kVectorForms) {
    if (!vector_form_available(form)) continue;
    SCOPED_TRACE(vector_form_name(form));
    for (const std::uint32_t count : kFaceCounts) {
      SCOPED_TRACE(count);
      ASSERT_NO_FATAL_FAILURE(compare_faces(form, count));
    }
  }
}

// A face on the bottom line alone, its span reaching the right border: the one line drawn
// there, and nothing past the buffer's end.
TEST(DrawFaces, BottomLineAloneAtTheRightBorder) {
  const auto image = test_support::bare_object({{0, 1, 2}}, 3);
  LoadedRenderer fast(image), plain(image);
  for (LoadedRenderer* r : {&fast, &plain}) {
    r->place(0, 250, 255, 10, 20);
    r->place(1, 200, 300, 30, 40);
    r->place(2, 270, 400, 50, 60);
  }
  const auto before = fast.state().back_buffer;
  fast.draw_face(0);
  draw_triangle_reference(plain.state(), plain.face_address(0));
  EXPECT_EQ(fast.state().back_buffer, plain.state().back_buffer);
  EXPECT_NE(fast.state().back_buffer, before);
}

}  // namespace
}  // namespace kxl
