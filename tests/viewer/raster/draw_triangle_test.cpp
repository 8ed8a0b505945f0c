// draw_triangle against the set-up and span filler run one after another, face after face on
// the same state: random triangles from specks to faces beyond every limit (edges taller than
// 16 bits can measure among them), at and across all four borders, including the bottom line
// alone. BackBuffer and TextureOffsetTable must agree
// after every face, since a later face's span may read entries an earlier one left.
#include "viewer/raster/draw_triangle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "viewer/reference/draw_triangle_reference.h"

namespace kxl {
namespace {

using test_support::LoadedRenderer;

// Random faces handed to draw_faces `per_call` at a time in `form`, against the plain set-up and
// span filler face after face.
void compare_faces(VectorForm form, std::uint32_t per_call) {
  std::vector<std::array<std::uint32_t, 3>> faces;
  for (std::uint32_t f = 0; f < per_call; ++f) faces.push_back({3 * f, 3 * f + 1, 3 * f + 2});
  const auto image = test_support::bare_object(faces, 3 * per_call);
  LoadedRenderer fast(image), plain(image);
  fast.state().vector_form = form;
  std::vector<std::uint32_t> addresses;
  std::vector<FaceCorners> corners;
  for (std::uint32_t f = 0; f < per_call; ++f) {
    addresses.push_back(fast.face_address(f));
    corners.push_back(face_corners(fast.state(), fast.face_address(f)));
  }
  std::mt19937 random(2024 + per_call);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 5), any(-700, 700), centre(-40, 295);
  std::uniform_int_distribution<int> tall(-32768, 32767);
  std::uniform_int_distribution<int> speck(-3, 3), face(-90, 90), bottom(250, 262);
  int drawn = 0;
  for (std::uint32_t round = 0; round < 32000 / per_call; ++round) {
    for (std::uint32_t f = 0; f < per_call; ++f) {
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
    draw_faces(fast.state(), corners.data(), corners.size());
    for (const std::uint32_t address : addresses) draw_triangle_reference(plain.state(), address);
    ASSERT_EQ(fast.state().back_buffer, plain.state().back_buffer) << "round " << round;
    ASSERT_EQ(fast.state().texture_offset_table, plain.state().texture_offset_table)
        << "round " << round;
    if (fast.state().back_buffer != before) ++drawn;
  }
  // Most rounds must draw something, or the comparison says little.
  EXPECT_GT(drawn, static_cast<int>(32000 / per_call / 3));
}

// Faces handed over one at a time, and in every mix of groups and faces left alone that the
// vector forms make of them: eight, thirteen (eight and five alone), sixteen, and twenty-nine
// (sixteen, eight and five alone), in every form this processor runs.
TEST(DrawTriangle, MatchesSetUpAndSpanFillerFaceAfterFace) {
  for (const VectorForm form : kVectorForms) {
    if (!vector_form_available(form)) continue;
    SCOPED_TRACE(vector_form_name(form));
    for (const std::uint32_t per_call : {1u, 8u, 13u, 16u, 29u}) {
      SCOPED_TRACE(per_call);
      ASSERT_NO_FATAL_FAILURE(compare_faces(form, per_call));
    }
  }
}

// A face on the bottom line alone, its span reaching the right border: the one line drawn
// there, and nothing past the buffer's end.
TEST(DrawTriangle, BottomLineAloneAtTheRightBorder) {
  const auto image = test_support::bare_object({{0, 1, 2}}, 3);
  LoadedRenderer fast(image), plain(image);
  for (LoadedRenderer* r : {&fast, &plain}) {
    r->place(0, 250, 255, 10, 20);
    r->place(1, 200, 300, 30, 40);
    r->place(2, 270, 400, 50, 60);
  }
  const auto before = fast.state().back_buffer;
  draw_triangle(fast.state(), fast.face_address(0));
  draw_triangle_reference(plain.state(), plain.face_address(0));
  EXPECT_EQ(fast.state().back_buffer, plain.state().back_buffer);
  EXPECT_NE(fast.state().back_buffer, before);
}

}  // namespace
}  // namespace kxl
