// Angle tables, rotation, the vertex pass and the angle steps.
#include "viewer/geometry/transform.h"

#include <gtest/gtest.h>

#include <random>

#include "common/fixed_point.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/geometry/sine_tables.h"
#include "viewer/reference/transform_vertex.h"

namespace kxl {
namespace {

using test_support::LoadedRenderer;

struct AngleEntry {
  bool cosine;
  int k;
  std::int16_t value;
};

constexpr AngleEntry kAngleEntries[] = {
    {false, 0, 1},    {false, 1, 2},      {false, 256, 256}, {false, 512, 1},
    {false, 513, -1}, {false, 768, -255}, {false, 1024, 1},  {true, 0, 256},
    {true, 15, 255},  {true, 768, 1},     {true, 256, 1},    {true, 512, -255},
};

TEST(AngleTables, TellingEntries) {
  for (const AngleEntry& e : kAngleEntries) {
    SCOPED_TRACE(::testing::Message() << (e.cosine ? "cos " : "sin ") << e.k);
    const AngleTable& table = e.cosine ? CosineTable : SineTable;
    EXPECT_EQ(table[static_cast<std::size_t>(e.k)], e.value);
  }
}

TEST(AngleTables, CosineIsSineAQuarterTurnOn) {
  for (std::size_t k = 0; k < 1024; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(CosineTable[k], SineTable[(k + 256) % 1024]);
  }
  EXPECT_EQ(SineTable[1024], SineTable[0]);
  EXPECT_EQ(CosineTable[1024], CosineTable[0]);
}

TEST(AngleTables, TwentyNineEntriesAtEachExtreme) {
  int top = 0, bottom = 0, first_top = -1, last_top = -1;
  for (int k = 0; k < 1024; ++k) {
    const std::int16_t s = SineTable[static_cast<std::size_t>(k)];
    EXPECT_GE(s, -255);
    EXPECT_LE(s, 256);
    if (s == 256) {
      ++top;
      if (first_top < 0) first_top = k;
      last_top = k;
    }
    if (s == -255) ++bottom;
  }
  EXPECT_EQ(top, 29);
  EXPECT_EQ(bottom, 29);
  EXPECT_EQ(first_top, 242);
  EXPECT_EQ(last_top, 270);
}

TEST(BuildRotation, ZeroAnglesGiveTheNearIdentity) {
  ViewerState state;
  build_rotation(state);
  const RotationMatrix& m = state.rotation;
  const std::int16_t got[12] = {m.m_xx, m.m_xy,         m.m_xz,         m.m_yx,
                                m.m_yy, m.m_yz,         m.m_zx,         m.m_zy,
                                m.m_zz, m.correction_x, m.correction_y, m.correction_z};
  constexpr std::int16_t expected[12] = {256, 1, -1, -1, 256, 1, 1, -1, 256, -1, -1, 1};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i], expected[i]);
  }
}

TEST(BuildRotation, CoefficientsStayWithinTheirRange) {
  ViewerState state;
  for (int frame = 0; frame < 1024; ++frame) {
    build_rotation(state);
    const RotationMatrix& m = state.rotation;
    for (const std::int16_t c :
         {m.m_xx, m.m_xy, m.m_xz, m.m_yx, m.m_yy, m.m_yz, m.m_zx, m.m_zy, m.m_zz}) {
      ASSERT_LE(std::abs(c), 259) << "frame " << frame;
    }
    advance_angles(state);
  }
}

struct TransformCase {
  std::uint16_t angle_x;
  std::int16_t x, y, z, nx, ny, nz;
  std::int16_t sx, sy, depth;
  std::uint8_t env_u, env_v;
};

constexpr TransformCase kTransformCases[] = {
    {0, 0, 0, 0, 0, 0, 256, 128, 128, 2000, 127, 128},
    {0, 100, 0, 0, 256, 0, 0, 140, 128, 2000, 0, 127},
    {0, -100, -50, 0, -256, 0, 0, 116, 122, 1999, 0, 128},
    // A quarter turn about x: +y goes toward the eye, +z goes to +y.
    {256, 0, 100, 0, 0, 0, 0, 128, 128, 1900, 128, 128},
    {256, 0, 0, 100, 0, 0, 0, 128, 140, 2000, 128, 128},
};

TEST(TransformVertices, TellingVertices) {
  test_support::Mesh mesh;
  for (const TransformCase& c : kTransformCases)
    mesh.vertices.push_back({c.x, c.y, c.z, c.nx, c.ny, c.nz});
  LoadedRenderer renderer(test_support::object_image_bytes(mesh));
  for (std::uint16_t angle : {std::uint16_t{0}, std::uint16_t{256}}) {
    renderer.state().angle_x = angle;
    build_rotation(renderer.state());
    transform_vertices(renderer.state());
    for (std::uint32_t i = 0; i < std::size(kTransformCases); ++i) {
      const TransformCase& c = kTransformCases[i];
      if (c.angle_x != angle) continue;
      SCOPED_TRACE(i);
      const VertexRecord v = renderer.vertex(i);
      EXPECT_EQ(v.sx, c.sx);
      EXPECT_EQ(v.sy, c.sy);
      EXPECT_EQ(v.depth, c.depth);
      if (c.nx != 0 || c.ny != 0 || c.nz != 0) {
        EXPECT_EQ(v.env_u, c.env_u);
        EXPECT_EQ(v.env_v, c.env_v);
      }
    }
  }
}

// The vertex pass runs blocks of eight records in 16-bit lanes and the rest one by one, and
// divides in double precision; the plain form works one vertex at a time and divides with
// div_trunc. Both must give the same bytes for every vertex, including those behind the eye or
// off the 16-bit range, and those whose sums and products wrap. The count is not a multiple of
// eight, so the records after the last block go through the one-by-one form. Every vector form
// the processor runs takes its turn.
TEST(TransformVertices, PassMatchesPlainFormOnRandomVertices) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> coordinate(-8000, 8000), normal(-300, 300), angle(0, 1023);
  std::uniform_int_distribution<int> near(-2600, 2600), any(-32768, 32767);
  test_support::Mesh mesh;
  for (int i = 0; i < 4005; ++i) {
    // Every fourth vertex lies near the eye, so some are behind it and some project far out;
    // every seventh takes any 16-bit values, so that the 16-bit sums and products wrap.
    const auto c = [&] {
      return static_cast<std::int16_t>(i % 7 == 0   ? any(random)
                                       : i % 4 == 0 ? near(random)
                                                    : coordinate(random));
    };
    const auto n = [&] {
      return static_cast<std::int16_t>(i % 7 == 0 ? any(random) : normal(random));
    };
    mesh.vertices.push_back({c(), c(), c(), n(), n(), n()});
  }
  LoadedRenderer renderer(test_support::object_image_bytes(mesh));
  ViewerState& state = renderer.state();
  int unprojectable = 0;
  for (int round = 0; round < 16; ++round) {
    state.vector_form = kVectorForms[static_cast<std::size_t>(round) % std::size(kVectorForms)];
    if (!vector_form_available(state.vector_form)) continue;
    state.angle_x = static_cast<std::uint16_t>(angle(random));
    state.angle_y = static_cast<std::uint16_t>(angle(random));
    state.angle_z = static_cast<std::uint16_t>(angle(random));
    build_rotation(state);
    transform_vertices(state);
    for (std::uint32_t i = 0; i < mesh.vertices.size(); ++i) {
      const VertexRecord got = renderer.vertex(i);
      VertexRecord expected = got;
      transform_vertex(state.rotation, state.object_position, expected);
      ASSERT_EQ(got.sx, expected.sx) << i;
      ASSERT_EQ(got.sy, expected.sy) << i;
      ASSERT_EQ(got.depth, expected.depth) << i;
      ASSERT_EQ(got.env_u, expected.env_u) << i;
      ASSERT_EQ(got.env_v, expected.env_v) << i;
      if (got.sx == kUnprojectable) ++unprojectable;
    }
  }
  EXPECT_GT(unprojectable, 0);
}

// Behind the eye, or too far out for 16 bits: the vertex is marked with an sx that the set-up
// rejects, so no face using it is ever drawn.
TEST(TransformVertex, MarksVerticesThatCannotBeProjected) {
  ViewerState state;
  build_rotation(state);
  struct Case {
    std::int16_t x, z;
    bool projectable;
  };
  // At zero angles Z' is z + 2000 near x = 0; (300, -1999) has Z' = 2 and X' = 308, whose
  // quotient 39,424 does not fit; (200, -1999) has Z' = 2 and X' = 208, which does.
  constexpr Case cases[] = {{0, -2000, false},   {0, -5000, false},  {0, -1999, true},
                            {300, -1999, false}, {200, -1999, true}, {100, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.z);
    VertexRecord v;
    v.x = c.x;
    v.z = c.z;
    v.xz = fixed_mul(c.x, c.z);
    transform_vertex(state.rotation, state.object_position, v);
    EXPECT_EQ(v.sx == kUnprojectable, !c.projectable);
    if (!c.projectable) {
      EXPECT_EQ(v.sy, kUnprojectable);
    }
  }
}

// The same borders through the vertex pass: Z' = 0, 1, 2 and quotients just inside and just
// outside 16 bits, twice over so that they go through the 8-wide form and the one-by-one form.
TEST(TransformVertices, PassMarksTheSameVerticesAsThePlainForm) {
  // At zero angles Z' = z + 2000 - 1 for x = y = 0 and z near -2000 (see the telling vertices).
  constexpr std::int16_t kCases[][3] = {{0, 0, -2000},   {0, 0, -1999},   {1, 1, -1998},
                                        {127, 0, -1999}, {128, 0, -1999}, {-128, 0, -1999},
                                        {255, 0, -1998}, {256, 0, -1998}, {0, -129, -1999}};
  test_support::Mesh mesh;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : kCases) mesh.vertices.push_back({c[0], c[1], c[2], 0, 0, 256});
  }
  LoadedRenderer renderer(test_support::object_image_bytes(mesh));
  for (const VectorForm form : kVectorForms) {
    if (!vector_form_available(form)) continue;
    SCOPED_TRACE(vector_form_name(form));
    renderer.state().vector_form = form;
    build_rotation(renderer.state());
    transform_vertices(renderer.state());
    int unprojectable = 0;
    for (std::uint32_t i = 0; i < mesh.vertices.size(); ++i) {
      SCOPED_TRACE(i);
      const VertexRecord got = renderer.vertex(i);
      VertexRecord expected = got;
      transform_vertex(renderer.state().rotation, renderer.state().object_position, expected);
      EXPECT_EQ(got.sx, expected.sx);
      EXPECT_EQ(got.sy, expected.sy);
      EXPECT_EQ(got.depth, expected.depth);
      if (got.sx == kUnprojectable) ++unprojectable;
    }
    EXPECT_GT(unprojectable, 0);
    EXPECT_LT(unprojectable, static_cast<int>(mesh.vertices.size()));
  }
}

TEST(AdvanceAngles, StepsAndWraps) {
  struct Case {
    int calls;
    std::uint16_t x, y, z;
  };
  constexpr Case cases[] = {{1, 8, 4, 2}, {128, 0, 512, 256}, {1000, 832, 928, 976}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    ViewerState state;
    for (int i = 0; i < c.calls; ++i) advance_angles(state);
    EXPECT_EQ(state.angle_x, c.x);
    EXPECT_EQ(state.angle_y, c.y);
    EXPECT_EQ(state.angle_z, c.z);
  }
}

}  // namespace
}  // namespace kxl
