// Triangle set-up and the span filler on the worked triangle, and the set-up's edge cases.
#include "viewer/reference/triangle_setup.h"

#include <gtest/gtest.h>

#include "common/fixed_point.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/raster/quotient_tables.h"
#include "viewer/reference/span_filler.h"

namespace kxl {
namespace {

// One vertex as the tests place it. The signed position lets a vertex lie off the screen on either
// side, while the texture coordinates stay within 0 to 255.
struct Screen {
  std::int16_t sx, sy;
  std::uint8_t env_u, env_v;
};

// One face a, b, c = vertices 0, 1, 2, and an EdgeTable filled with a pattern no walk writes.
class OneFace : public ::testing::Test {
 protected:
  OneFace() : renderer_(test_support::bare_object({{0, 1, 2}}, 3)) {
    for (std::size_t r = 0; r < 256; ++r) state().edge_table[r] = marker(r);
  }
  // The row number goes into both x64 values, so a pattern that lands on the wrong row is noticed
  // too. At row 255 they are 28927 and -28927, still inside int16_t.
  static EdgeRow marker(std::size_t r) {
    return {{0xA5, 0x5A, static_cast<std::int16_t>(0x7000 + r)},
            {0x3C, 0xC3, static_cast<std::int16_t>(-0x7000 - static_cast<int>(r))}};
  }
  static bool same(const EdgeRow& x, const EdgeRow& y) {
    return x.long_edge.x64 == y.long_edge.x64 && x.long_edge.u == y.long_edge.u &&
           x.long_edge.v == y.long_edge.v && x.short_edge.x64 == y.short_edge.x64 &&
           x.short_edge.u == y.short_edge.u && x.short_edge.v == y.short_edge.v;
  }
  void place(const Screen& a, const Screen& b, const Screen& c) {
    renderer_.place(0, a.sx, a.sy, a.env_u, a.env_v);
    renderer_.place(1, b.sx, b.sy, b.env_u, b.env_v);
    renderer_.place(2, c.sx, c.sy, c.env_u, c.env_v);
  }
  // An empty result means the face was skipped. Otherwise the lines and slopes come back here and
  // the walked edges are left in the state's edge_table, so the tests look at both.
  std::optional<TriangleSetup> set_up() {
    return set_up_triangle(state(), renderer_.face_address(0));
  }
  ViewerState& state() { return renderer_.state(); }
  // Takes the row difference first: q64(-70, -30) is 64 * 30 / 70 = 27.4, cut to 27. It reads the
  // state's own table, so expectations built on it carry the same rounding as that table.
  std::int16_t q64(std::int32_t i, std::int32_t j) {
    return quotient(state().flat.at(state().quotient64_base), i, j);
  }
  std::int16_t q256(std::int32_t i, std::int32_t j) {
    return quotient(state().flat.at(state().quotient256_base), i, j);
  }
  test_support::LoadedRenderer renderer_;
};

// Already in order from top to bottom: the long edge runs from A to C, the short ones from A to B
// and from B to C.
constexpr Screen kWorkedA{60, 10, 200, 20}, kWorkedB{20, 40, 10, 30}, kWorkedC{90, 80, 100, 250};

struct Step {
  bool q64;
  std::int32_t i, j;
  std::int16_t value;
};
// Differences are the upper vertex minus the lower one, with x, u and v in turn for the edges AC,
// AB and BC. For AB the rows give 10 - 40 = -30 and x gives 60 - 20 = 40, so the step is -85.3,
// cut toward zero to -85.
constexpr Step kWorkedSteps[] = {
    {true, -70, -30, 27},  {false, -70, 100, -365},  {false, -70, -230, 841},
    {true, -30, 40, -85},  {false, -30, 190, -1621}, {false, -30, -10, 85},
    {true, -40, -70, 112}, {false, -40, -90, 576},   {false, -40, -220, 1408},
};

struct Row {
  std::size_t r;
  EdgeSample long_edge, short_edge;
};
// Samples are written as v, u, x64. On row 11 the long edge has x64 = 3840 + 27 = 3867 and u =
// (200 * 256 - 365) / 256, cut to 198. The cut fractions add up: by row 80 it reaches 3840 + 70 *
// 27 = 5730, short of the 5760 that vertex C's column 90 gives.
constexpr Row kWorkedRows[] = {
    {10, {20, 200, 3840}, {20, 200, 3840}},   {11, {23, 198, 3867}, {20, 193, 3755}},
    {40, {118, 157, 4650}, {30, 10, 1280}},   {41, {121, 155, 4677}, {35, 12, 1392}},
    {80, {249, 100, 5730}, {250, 100, 5760}},
};

struct LineColumns {
  std::size_t y;
  int first, last;  // drawn columns first..last; first > last: none
};
constexpr LineColumns kWorkedLines[] = {{10, 0, -1}, {11, 58, 59}, {40, 20, 71}, {80, 0, -1}};

TEST_F(OneFace, WorkedTriangle) {
  for (const Step& s : kWorkedSteps) {
    SCOPED_TRACE(::testing::Message() << s.i << ", " << s.j);
    EXPECT_EQ(s.q64 ? q64(s.i, s.j) : q256(s.i, s.j), s.value);
  }

  place(kWorkedA, kWorkedB, kWorkedC);
  const std::optional<TriangleSetup> setup = set_up();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->first_line, 10);
  EXPECT_EQ(setup->middle_line, 40);
  EXPECT_EQ(setup->last_line, 80);
  // On the middle row the long edge is in column 4650 / 64 = 72 and the short one in column 20.
  // The u slope is then 256 * (157 - 10) / 52 = 723.
  EXPECT_EQ(setup->width, 52);
  EXPECT_EQ(setup->du_dx, 723);
  EXPECT_EQ(setup->dv_dx, 433);
  for (const Row& row : kWorkedRows) {
    SCOPED_TRACE(row.r);
    EXPECT_TRUE(same(state().edge_table[row.r], {row.long_edge, row.short_edge}));
  }
  for (std::size_t r = 0; r < 256; ++r) {
    if (r < 10 || r > 80) {
      EXPECT_TRUE(same(state().edge_table[r], marker(r))) << r;
    }
  }

  fill_texture_offsets(state(), *setup);
  // An entry holds the v offset in its high byte and the u offset in its low byte: for k = 3, 3 *
  // 433 / 256 = 5 and 3 * 723 / 256 = 8. Entries 52 and 255 lie past the width and do not follow
  // this progression.
  constexpr std::pair<std::size_t, std::uint16_t> entries[] = {
      {0, 0x0000},  {1, 0x0102},  {2, 0x0305},  {3, 0x0508},
      {51, 0x5690}, {52, 0x03E8}, {255, 0x03E8}};
  for (const auto& [k, value] : entries) EXPECT_EQ(state().texture_offset_table[k], value) << k;

  // Drawn once over black and once over white: a pixel is drawn where the two agree.
  state().back_buffer.fill(0x00);
  draw_spans(state(), *setup);
  const auto over_black = state().back_buffer;
  state().back_buffer.fill(0xFF);
  draw_spans(state(), *setup);
  for (const LineColumns& line : kWorkedLines) {
    SCOPED_TRACE(line.y);
    for (int x = 0; x < 256; ++x) {
      const std::size_t p = line.y * 256 + static_cast<std::size_t>(x);
      EXPECT_EQ(over_black[p] == state().back_buffer[p], x >= line.first && x <= line.last) << x;
    }
  }
  // Column 20 shows the left edge's own texel, v 30 and u 10: 30 * 256 + 10 = 7690. Column 21 adds
  // entry 1 of the offset table, 0x0102 = 258.
  EXPECT_EQ(state().back_buffer[40 * 256 + 21], state().picture[7948]);
  EXPECT_EQ(state().back_buffer[40 * 256 + 20], state().picture[7690]);
}

// Faces that are skipped before any edge is walked: the EdgeTable stays as it was.
struct Rejected {
  const char* why;
  Screen a, b, c;
};
// A difference, upper end minus lower, may run from -256 to 255. That is why an x difference of
// 256 is skipped here while -256 passes in LimitsThemselvesAreAccepted.
constexpr Rejected kRejected[] = {
    {"three vertices on one row", {0, 50, 0, 0}, {200, 50, 0, 0}, {100, 50, 0, 0}},
    {"all x below 0", {-1, 0, 0, 0}, {-50, 100, 0, 0}, {-9, 40, 0, 0}},
    {"all x above 255", {256, 0, 0, 0}, {300, 100, 0, 0}, {400, 40, 0, 0}},
    {"all y below 0", {10, -1, 0, 0}, {50, -100, 0, 0}, {90, -40, 0, 0}},
    {"all y above 255", {10, 256, 0, 0}, {50, 300, 0, 0}, {90, 400, 0, 0}},
    {"x from -5 to 300: a difference beyond 255", {-5, 10, 0, 0}, {300, 20, 0, 0}, {100, 90, 0, 0}},
    {"x difference of 256 from upper to lower end",
     {256, 0, 0, 0},
     {0, 100, 0, 0},
     {100, 50, 0, 0}},
    {"edge taller than 256 rows", {10, -2, 0, 0}, {20, 255, 0, 0}, {30, 100, 0, 0}},
    {"sx beyond 511", {512, 10, 0, 0}, {400, 20, 0, 0}, {300, 90, 0, 0}},
    {"an unprojectable vertex", {-32768, -32768, 0, 0}, {20, 20, 0, 0}, {30, 90, 0, 0}},
};

TEST_F(OneFace, SkippedFacesLeaveTheEdgeTable) {
  for (const Rejected& c : kRejected) {
    SCOPED_TRACE(c.why);
    place(c.a, c.b, c.c);
    EXPECT_FALSE(set_up());
    // The pattern is written once, by the fixture, so the check must stop at the first spoiled row
    // or later cases would report it again.
    for (std::size_t r = 0; r < 256; ++r) ASSERT_TRUE(same(state().edge_table[r], marker(r))) << r;
  }
}

TEST_F(OneFace, LimitsThemselvesAreAccepted) {
  // An edge of exactly 256 rows with an x difference of -256.
  place({0, -1, 0, 0}, {256, 255, 0, 0}, {10, 100, 0, 0});
  EXPECT_TRUE(set_up());
  // sx = 511 on the middle vertex, 256 to the right of the top one; width 244 on row 40.
  place({511, 40, 0, 0}, {255, 20, 0, 0}, {300, 90, 0, 0});
  const std::optional<TriangleSetup> setup = set_up();
  ASSERT_TRUE(setup);
  // By row 40 the long edge has moved 20 steps of 41 from 255 * 64, to 17140, which is column 267;
  // 511 - 267 = 244. 511 * 64 = 32704 still fits a signed 16-bit value, 512 * 64 would not.
  EXPECT_EQ(setup->width, 244);
}

TEST_F(OneFace, TopAboveTheScreenStartsAdvanced) {
  // T = (30, -10), M = (5, 40), B = (80, 60).
  place({5, 40, 0, 100}, {30, -10, 200, 10}, {80, 60, 60, 250});
  const std::optional<TriangleSetup> setup = set_up();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->first_line, 0);
  const EdgeSample& row0 = state().edge_table[0].long_edge;
  // Rows -10 to -1 are not stored, but their ten steps must still be counted, or the edge would
  // start at T's column on row 0.
  EXPECT_EQ(row0.x64, 30 * 64 + 10 * q64(-70, -50));
  EXPECT_EQ(row0.u, high_byte(wrap_u16(200 * 256 + 10 * q256(-70, 140))));
  EXPECT_EQ(row0.v, high_byte(wrap_u16(10 * 256 + 10 * q256(-70, -240))));
  EXPECT_EQ(state().edge_table[0].short_edge.x64, 30 * 64 + 10 * q64(-50, 25));
}

TEST_F(OneFace, MiddleBelowTheScreenGivesItsOwnValuesOnRow255) {
  place({100, 200, 10, 20}, {60, 300, 77, 88}, {200, 400, 30, 40});
  const std::optional<TriangleSetup> setup = set_up();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->middle_line, 255);
  EXPECT_EQ(setup->last_line, 255);
  // Stepping 55 rows down from the top vertex would give another x than 60 * 64; the row must hold
  // the middle vertex's values uninterpolated.
  const EdgeSample& s = state().edge_table[255].short_edge;
  EXPECT_EQ(s.x64, 60 * 64);
  EXPECT_EQ(s.u, 77);
  EXPECT_EQ(s.v, 88);
}

// With top and middle on row 20 there is no upper short edge to walk, so the width is 90 - 10 = 80
// and the u slope comes from 160 over 80 columns.
TEST_F(OneFace, FlatTopMeasuresBetweenTopAndMiddle) {
  place({10, 20, 0, 0}, {90, 20, 160, 0}, {40, 70, 0, 0});
  const std::optional<TriangleSetup> setup = set_up();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->first_line, setup->middle_line);
  EXPECT_EQ(setup->width, 80);
  EXPECT_EQ(setup->du_dx, q256(80, 160));
}

// The long edge's step is 64 / 200, cut to 0, so on row 100 it is still in column 10, where the
// middle vertex lies.
TEST_F(OneFace, SliverOfWidthZeroIsSkipped) {
  place({10, 0, 0, 0}, {10, 100, 0, 0}, {11, 200, 0, 0});
  EXPECT_FALSE(set_up());
}

}  // namespace
}  // namespace kxl
