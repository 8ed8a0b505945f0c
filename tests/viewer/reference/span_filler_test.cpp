// The span filler: clipping at the borders, texel addressing, and the copy loop against the
// pixel-by-pixel form.
#include "viewer/reference/span_filler.h"

#include <gtest/gtest.h>

#include <random>

#include "common/fixed_point.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"

namespace kxl {
namespace {

class SpanFiller : public ::testing::Test {
 protected:
  SpanFiller() : renderer_(test_support::bare_object({}, 0)) {
    for (std::size_t k = 0; k < 256; ++k) {
      // Distinct entries, each one column and one row further: a misplaced entry shows.
      state().texture_offset_table[k] = static_cast<std::uint16_t>(k * 257);
    }
  }
  ViewerState& state() { return renderer_.state(); }

  // Draws line 50 alone from the two samples and gives the columns that were written.
  std::vector<int> draw_line(EdgeSample long_edge, EdgeSample short_edge, std::int16_t du_dx = 0,
                             std::int16_t dv_dx = 0) {
    // A sample is the texel row, the texel column and the screen x times 64, in that order.
    state().edge_table[50] = {long_edge, short_edge};
    TriangleSetup setup;
    setup.first_line = setup.last_line = setup.middle_line = 50;
    setup.width = 1;
    setup.du_dx = du_dx;
    setup.dv_dx = dv_dx;
    // The line is drawn over all zeros and again over all ones. A pixel that holds the same value
    // both times was written, whatever its texel; an untouched one keeps the two different
    // backgrounds.
    state().back_buffer.fill(0x00);
    draw_spans(state(), setup);
    const auto over_black = state().back_buffer;
    state().back_buffer.fill(0xFF);
    draw_spans(state(), setup);
    std::vector<int> columns;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const std::size_t p = static_cast<std::size_t>(y * 256 + x);
        if (over_black[p] != state().back_buffer[p]) continue;
        EXPECT_EQ(y, 50) << "a pixel outside the line was written";
        columns.push_back(x);
      }
    }
    return columns;
  }
  std::uint8_t pixel(int x) { return state().back_buffer[static_cast<std::size_t>(50 * 256 + x)]; }
  // The mask wraps the address within the 65,536 texels, so a sum past the last row goes on at row
  // 0.
  std::uint8_t texel(std::uint32_t offset) { return state().picture[offset & 0xFFFF]; }

  // Gives an empty list when first > last, which is how a clip case says that nothing is drawn.
  static std::vector<int> range(int first, int last) {
    std::vector<int> r;
    for (int x = first; x <= last; ++x) r.push_back(x);
    return r;
  }
  test_support::LoadedRenderer renderer_;
};

struct Clip {
  const char* what;
  std::int16_t left_x64, right_x64;
  int first, last;  // columns drawn, none when first > last
};
// The column is x64 / 64 rounded down: -1 lies in column -1, and 10 * 64 + 63 is still column 10.
// In these cases an uncut span ends one column before its right end and no later than 254, while a
// span cut at the left border starts in column 0 and includes its right end, up to 255.
constexpr Clip kClips[] = {
    {"right end left of column 0", -200 * 64, -1, 0, -1},
    {"left end right of column 255", 256 * 64, 300 * 64, 0, -1},
    {"uncut, xl = xr", 40 * 64 + 5, 40 * 64 + 60, 0, -1},
    {"uncut, 10 to 300", 10 * 64, 300 * 64, 10, 254},
    {"cut, xl = -1, xr = 10", -1, 10 * 64 + 63, 0, 10},
    {"cut, xr >= 255", -3 * 64, 400 * 64, 0, 255},
    {"cut, xr = 255", -64, 255 * 64, 0, 255},
    {"uncut, xr = 255", 0, 255 * 64, 0, 254},
};

TEST_F(SpanFiller, ClipsToTheScreen) {
  for (const Clip& c : kClips) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(draw_line({0, 0, c.left_x64}, {0, 0, c.right_x64}), range(c.first, c.last));
  }
}

TEST_F(SpanFiller, LeftAndRightComeFromTheSamplesNotTheSlots) {
  EXPECT_EQ(draw_line({3, 7, 20 * 64}, {0, 0, 90 * 64}), range(20, 89));
  EXPECT_EQ(pixel(20), texel(3 * 256 + 7));
  // The same span with the edges swapped: the sample with the smaller x has to supply both the
  // left end and the start texel. Offset entry 0 is 0, so the first pixel shows that texel itself.
  EXPECT_EQ(draw_line({0, 0, 90 * 64}, {5, 6, 20 * 64}), range(20, 89));
  EXPECT_EQ(pixel(20), texel(5 * 256 + 6));
}

TEST_F(SpanFiller, CutSpanIsOnePixelLongerAndMovesItsStart) {
  const std::int16_t du_dx = 0x0180, dv_dx = -0x0040;  // 1.5 columns, -0.25 rows per pixel
  EXPECT_EQ(draw_line({20, 30, -1}, {0, 0, 10 * 64}, du_dx, dv_dx), range(0, 10));
  // U = 30 * 256 + 1.5 * 256, V = 20 * 256 - 64: start texel row 19, column 31.
  const std::uint32_t base = 19 * 256 + 31;
  for (int k = 0; k <= 10; ++k) {
    // Entries count from the first column drawn, not from the uncut left end: column 0 takes entry
    // 0 although the span began at column -1.
    const std::uint16_t offset = state().texture_offset_table[static_cast<std::size_t>(k)];
    EXPECT_EQ(pixel(k), texel(base + offset)) << k;
  }
}

TEST_F(SpanFiller, FullCutSpanUsesEveryOffset) {
  // All 256 columns are drawn, so the last one takes entry 255, which is 0xFFFF. Added to 9 * 256
  // + 4 it wraps to row 9, column 3.
  draw_line({9, 4, -5 * 64}, {0, 0, 500 * 64});
  // No gradient: moving the start by 5 pixels leaves it at row 9, column 4.
  for (int k = 0; k < 256; ++k) {
    const std::uint16_t offset = state().texture_offset_table[static_cast<std::size_t>(k)];
    ASSERT_EQ(pixel(k), texel(9 * 256 + 4 + offset)) << k;
  }
}

TEST_F(SpanFiller, TexelAddressCarriesColumnIntoRow) {
  state().texture_offset_table[0] = 0x000A;  // column + 10
  state().texture_offset_table[1] = 0x0200;  // row + 2
  state().texture_offset_table[2] = 0x00FF;  // column - 1 on the next row
  // The start address is 255 * 256 + 250 = 65530. Adding 10 gives 65540, which wraps to 4, since
  // the address is one 16-bit sum and not a separate row and column.
  draw_line({255, 250, 70 * 64}, {0, 0, 73 * 64});
  EXPECT_EQ(pixel(70), state().picture[0 * 256 + 4]);    // row 255 + 1 wraps to row 0, column 4
  EXPECT_EQ(pixel(71), state().picture[1 * 256 + 250]);  // row 255 + 2 reads row 1
  EXPECT_EQ(pixel(72), state().picture[0 * 256 + 249]);  // column 249 of the next row
  // The two rows must differ in this column, or the check of pixel 70 could not tell a carry into
  // the row from a column that wraps within row 255.
  EXPECT_NE(state().picture[0 * 256 + 4], state().picture[255 * 256 + 4]);
}

TEST_F(SpanFiller, StartIgnoresTheFractionOfTheEdge) {
  state().texture_offset_table[0] = 0;
  // An uncut span's first pixel is exactly the left sample's integer texel.
  draw_line({77, 33, 12 * 64 + 63}, {0, 0, 40 * 64}, 0x7FFF, 0x7FFF);
  // The edge lies 63/64 of a pixel into column 12 and the gradients are almost 128 texels per
  // pixel, so a correction for that fraction would move the start by about 126 texels each way.
  EXPECT_EQ(pixel(12), texel(77 * 256 + 33));
}

TEST_F(SpanFiller, EntriesPastTheWidthKeepOlderValues) {
  TriangleSetup setup;
  setup.width = 3;
  // One column and one row per pixel, in 8.8 fixed point: entry 2 holds row 2 in its high byte and
  // column 2 in its low byte, 0x0202.
  setup.du_dx = 0x0100;
  setup.dv_dx = 0x0100;
  fill_texture_offsets(state(), setup);
  EXPECT_EQ(state().texture_offset_table[0], 0x0000);
  EXPECT_EQ(state().texture_offset_table[2], 0x0202);
  EXPECT_EQ(state().texture_offset_table[3], 3 * 257);
  // A fresh state starts with 03E8h everywhere.
  EXPECT_EQ(ViewerState{}.texture_offset_table[200], 0x03E8);
}

// The copy loop against the pixel-by-pixel form over random triangles' worth of rows.
TEST_F(SpanFiller, CopyLoopMatchesPlainFormOnRandomSpans) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> x64(-512 * 64, 511 * 64), byte(0, 255), line(0, 255);
  std::uniform_int_distribution<int> step(-32768, 32767);
  auto reference = std::make_unique<ViewerState>();
  for (int round = 0; round < 400; ++round) {
    ViewerState& s = state();
    for (auto& row : s.edge_table) {
      // Dividing by 4 keeps the edge between columns -128 and 127, so that many spans meet the
      // left border or the screen. One round in four uses the full range instead, for ends far
      // outside.
      const auto far = static_cast<std::int16_t>(round % 4 == 0 ? x64(random) : x64(random) / 4);
      row.long_edge = {static_cast<std::uint8_t>(byte(random)),
                       static_cast<std::uint8_t>(byte(random)), far};
      row.short_edge = {static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::uint8_t>(byte(random)),
                        static_cast<std::int16_t>(x64(random) / 4)};
    }
    for (auto& e : s.texture_offset_table) e = static_cast<std::uint16_t>(step(random) + 32768);
    TriangleSetup setup;
    int a = line(random), b = line(random);
    // The line range has to run downwards, first_line no greater than last_line.
    if (a > b) std::swap(a, b);
    setup.first_line = static_cast<std::uint8_t>(a);
    setup.last_line = static_cast<std::uint8_t>(b);
    setup.du_dx = static_cast<std::int16_t>(step(random));
    setup.dv_dx = static_cast<std::int16_t>(step(random));
    // A random background makes a pixel that only one form writes show up, unless its old byte
    // happens to equal the texel.
    std::generate(s.back_buffer.begin(), s.back_buffer.end(),
                  [&] { return static_cast<std::uint8_t>(byte(random)); });
    // Copied before either form draws, so both start from the same edges, offsets, picture and
    // background.
    reference->edge_table = s.edge_table;
    reference->texture_offset_table = s.texture_offset_table;
    reference->picture = s.picture;
    reference->back_buffer = s.back_buffer;
    draw_spans(s, setup);
    draw_spans_reference(*reference, setup);
    ASSERT_EQ(s.back_buffer, reference->back_buffer) << "round " << round;
  }
}

}  // namespace
}  // namespace kxl
