// Whole frames: draw_frame against a frame made of the plain forms - the transform one vertex at
// a time, the filing and the walk written out from their rules, the spans drawn pixel by pixel.
// After every frame both renderers must hold the same bytes everywhere the frame writes and a
// later frame can read: the object image (results of the vertex pass, next of every face),
// DepthBuckets, BackBuffer and TextureOffsetTable. EdgeTable is the plain form's own scratch:
// draw_frame does not keep it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/frame/draw_frame.h"
#include "viewer/geometry/depth_order.h"
#include "viewer/geometry/transform.h"
#include "viewer/reference/span_filler.h"
#include "viewer/reference/transform_vertex.h"
#include "viewer/reference/triangle_setup.h"

namespace kxl {
namespace {

using test_support::LoadedRenderer;

void draw_plain_frame(LoadedRenderer& renderer) {
  ViewerState& state = renderer.state();
  build_rotation(state);
  for (std::uint32_t v = 0; v < state.vertex_count; ++v) {
    VertexRecord record = renderer.vertex(v);
    transform_vertex(state.rotation, state.object_position, record);
    renderer.write_vertex(v, record);
  }
  for (std::uint32_t f = 0; f < state.face_count; ++f) {
    FaceRecord face = renderer.face(f);
    const VertexRecord a = read_vertex_record(state.flat.at(face.a));
    const VertexRecord b = read_vertex_record(state.flat.at(face.b));
    const VertexRecord c = read_vertex_record(state.flat.at(face.c));
    if (facing(a.sx, a.sy, b.sx, b.sy, c.sx, c.sy) < 0) continue;
    const std::size_t bucket = static_cast<std::uint16_t>(a.depth) % kDepthBucketCount;
    face.next = state.depth_buckets[bucket];
    write_face_record(state.flat.at(renderer.face_address(f)), face);
    state.depth_buckets[bucket] = renderer.face_address(f);
  }
  for (std::uint32_t k = kFarthestBucket; k >= kNearestBucket; --k) {
    std::uint32_t face = state.depth_buckets[k];
    state.depth_buckets[k] = 0;
    while (face != 0) {
      if (const std::optional<TriangleSetup> setup = set_up_triangle(state, face)) {
        fill_texture_offsets(state, *setup);
        draw_spans_reference(state, *setup);
      }
      face = read_face_record(state.flat.at(face)).next;
    }
  }
}

// What differs between the two renderers, or nothing.
std::string differences(const ViewerState& got, const ViewerState& expected) {
  std::string found;
  if (got.flat.size != expected.flat.size ||
      std::memcmp(got.flat.host, expected.flat.host, got.flat.size) != 0) {
    found += " object image";
  }
  if (got.depth_buckets != expected.depth_buckets) found += " DepthBuckets";
  if (got.back_buffer != expected.back_buffer) found += " BackBuffer";
  if (got.texture_offset_table != expected.texture_offset_table) found += " TextureOffsetTable";
  return found;
}

// Both renderers run the same frames from the same angles; the frame counter's own angle steps
// on the sphere, random angles on the random mesh. The fast one runs in `form`.
void compare_frames_in(VectorForm form, const std::vector<std::uint8_t>& image, int frames,
                       bool random_angles) {
  LoadedRenderer fast(image), plain(image);
  fast.state().vector_form = form;
  const auto background = fast.state().back_buffer;
  std::mt19937 random(99);
  std::uniform_int_distribution<int> angle(0, 1023);
  for (int frame = 0; frame < frames; ++frame) {
    if (random_angles) {
      const auto x = static_cast<std::uint16_t>(angle(random));
      const auto y = static_cast<std::uint16_t>(angle(random));
      const auto z = static_cast<std::uint16_t>(angle(random));
      for (ViewerState* s : {&fast.state(), &plain.state()}) {
        s->angle_x = x;
        s->angle_y = y;
        s->angle_z = z;
      }
    }
    draw_frame(fast.state());
    draw_plain_frame(plain);
    const std::string found = differences(fast.state(), plain.state());
    ASSERT_EQ(found, "") << "frame " << frame;
    advance_angles(fast.state());
    advance_angles(plain.state());
  }
  EXPECT_FALSE(fast.state().back_buffer == background) << "nothing was drawn";
}

// The same in every vector form this processor runs.
void compare_frames(const std::vector<std::uint8_t>& image, int frames, bool random_angles) {
  for (const VectorForm form : kVectorForms) {
    if (!vector_form_available(form)) continue;
    SCOPED_TRACE(vector_form_name(form));
    ASSERT_NO_FATAL_FAILURE(compare_frames_in(form, image, frames, random_angles));
  }
}

TEST(FrameReference, SphereFramesAreTheSameBytes) {
  compare_frames(test_support::object_image_bytes(test_support::make_sphere(36, 70, 740)), 130,
                 false);
}

// Few large faces, many long spans; and a sphere so fine that most faces cover a pixel or none.
TEST(FrameReference, CubeAndFineSphereFramesAreTheSameBytes) {
  compare_frames(test_support::object_image_bytes(test_support::make_cube(600)), 130, true);
  compare_frames(test_support::object_image_bytes(test_support::make_sphere(90, 180, 700)), 40,
                 true);
}

// The comparison sees one pixel, or one offset entry a later span could read, that differs.
TEST(FrameReference, ComparisonCatchesOneChangedPixel) {
  const auto image = test_support::object_image_bytes(test_support::make_sphere(16, 33, 740));
  LoadedRenderer fast(image), plain(image);
  draw_frame(fast.state());
  draw_plain_frame(plain);
  ASSERT_EQ(differences(fast.state(), plain.state()), "");
  fast.state().back_buffer[128 * 256 + 128] ^= 1;
  EXPECT_EQ(differences(fast.state(), plain.state()), " BackBuffer");
  fast.state().back_buffer[128 * 256 + 128] ^= 1;
  fast.state().texture_offset_table[255] ^= 1;
  EXPECT_EQ(differences(fast.state(), plain.state()), " TextureOffsetTable");
}

// The random mesh: faces beyond every limit of the set-up, unprojectable vertices, spans cut at
// both borders, and a vertex count that is not a multiple of eight.
TEST(FrameReference, RandomMeshFramesAreTheSameBytes) {
  compare_frames(test_support::object_image_bytes(test_support::make_random_mesh()), 60, true);
}

}  // namespace
}  // namespace kxl
