// Quotient256Table and Quotient64Table, and their lookups for N lanes.
#include "viewer/raster/quotient_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/fixed_point.h"
#include "support/loaded_renderer.h"
#include "support/meshes.h"
#include "support/pictures.h"
#include "viewer/raster/quotient_lanes.h"

namespace kxl {
namespace {

// Holds two tables of 512 by 512 signed 16-bit quotients to the truncating division, with divisor
// i and dividend j both from -256 to 255. One table scales j by 256 before dividing, the other by
// 64. The fixture loads a renderer with an empty object just for the state that holds the tables.
// The scalar lookup is checked against written-out entries and against the division, and the lane
// forms are then compared with that lookup, so their result means little unless the scalar tests
// pass.
class QuotientTables : public ::testing::Test {
 protected:
  QuotientTables() : renderer_(test_support::bare_object({}, 0)) {}
  const std::uint8_t* q256() {
    return renderer_.state().flat.at(renderer_.state().quotient256_base);
  }
  const std::uint8_t* q64() { return renderer_.state().flat.at(renderer_.state().quotient64_base); }
  test_support::LoadedRenderer renderer_;
};

struct Entry {
  bool q256;
  std::int32_t i, j;
  // The entry's raw 16 bits, so a negative quotient stands in two's complement.
  std::uint16_t bits;
};

// Signs, truncation and wrapping by example: Q256[3][-1] is -256 / 3 = -85.33, cut toward zero to
// -85, which is 0xFFAB. Q256[-1][255] is -65280, of which 16 bits keep 0x0100.
constexpr Entry kTellingEntries[] = {
    {true, 1, 255, 0xFF00},     {true, 1, 128, 0x8000},    {true, -1, -256, 0},
    {true, 1, -256, 0},         {true, -1, 255, 0x0100},   {true, 3, -1, 0xFFAB},
    {true, -3, 1, 0xFFAB},      {true, 255, -256, 0xFEFF}, {true, 100, 50, 0x0080},
    {true, -256, -256, 0x0100}, {true, 255, 255, 0x0100},  {false, -1, -256, 0x4000},
    {false, 1, -256, 0xC000},   {false, -1, 255, 0xC040},  {false, 3, -1, 0xFFEB},
    {false, -3, 1, 0xFFEB},     {false, 7, 100, 0x0392},   {false, -256, -256, 64},
    {false, -256, 255, 0xFFC1},
};

TEST_F(QuotientTables, TellingEntries) {
  for (const Entry& e : kTellingEntries) {
    SCOPED_TRACE(::testing::Message() << (e.q256 ? "Q256[" : "Q64[") << e.i << "][" << e.j << "]");
    EXPECT_EQ(static_cast<std::uint16_t>(quotient(e.q256 ? q256() : q64(), e.i, e.j)), e.bits);
  }
}

// The builders step quotients without dividing; every entry against the truncating division.
TEST_F(QuotientTables, EveryEntryIsTheTruncatedQuotient) {
  for (std::int32_t i = -256; i <= 255; ++i) {
    for (std::int32_t j = -256; j <= 255; ++j) {
      // Row 0 holds zeros in place of a division by zero.
      const std::int32_t e256 = i == 0 ? 0 : div_trunc(j * 256, i);
      const std::int32_t e64 = i == 0 ? 0 : div_trunc(j * 64, i);
      // The scaled quotient can pass 16 bits here, so the division's result is wrapped before
      // comparing. The table by 64 needs no wrap: its largest value is -256 * 64 / -1 = 16384.
      ASSERT_EQ(quotient(q256(), i, j), wrap16(e256)) << i << ", " << j;
      ASSERT_EQ(quotient(q64(), i, j), e64) << i << ", " << j;
    }
  }
}

// A wrapped entry (divisor +-1) moves an 8.8 coordinate like the true quotient, modulo 256.
TEST_F(QuotientTables, WrappedEntryMovesCoordinateLikeTrueQuotient) {
  for (const std::int32_t i : {1, -1}) {
    for (std::int32_t j = -256; j <= 255; ++j) {
      const std::int32_t truth = j * 256 / i;
      for (const std::int32_t start : {0, 0x1234, 0xFF80}) {
        // With i = 1, j = 255 and start 0x1234, the entry is -256 and gives 0x1134, while the true
        // 0xFF00 gives 0x11134; the high byte is 0x11 both ways.
        const std::uint16_t moved = wrap_u16(start + quotient(q256(), i, j));
        ASSERT_EQ(high_byte(moved), static_cast<std::uint8_t>((start + truth) >> 8 & 255))
            << i << ", " << j;
      }
    }
  }
  EXPECT_EQ(quotient(q256(), 1, 255), -256);
}

TEST_F(QuotientTables, BothAreBuiltAtTheirBases) {
  ViewerState& state = renderer_.state();
  // The tables lie back to back: 512 rows of 512 two-byte entries make 0x80000 bytes.
  EXPECT_EQ(state.quotient64_base - state.quotient256_base, 0x80000u);
  // Row -256, column -256 is the first entry of each table; row 255, column 255 the last.
  EXPECT_EQ(read_u16_le(q256()), 0x0100);
  EXPECT_EQ(read_u16_le(q64()), 64);
  EXPECT_EQ(read_u16_le(q256() + 0x80000 - 2), 0x0100);
  EXPECT_EQ(read_u16_le(q64() + 0x80000 - 2), 64);
}

// The lanes' quotients of a table, eight at a time (looked up) or sixteen (divided), for the
// divisors and dividends given.
template <int bits>
void narrow_quotients(lanes::QuotientTable<bits> table, const std::int16_t* i,
                      const std::int16_t* j, std::int16_t* out) {
  for (std::size_t at = 0; at < 16; at += 8) {
    lanes::Values<8> divisors, dividends, quotients;
    std::copy_n(i + at, 8, divisors.begin());
    std::copy_n(j + at, 8, dividends.begin());
    lanes::store(quotients, lanes::quotients(table, lanes::load(divisors), lanes::load(dividends)));
    std::copy_n(quotients.begin(), 8, out + at);
  }
}

#if KXL_AVX2_FORM
// The attribute lets this one function use AVX2 instructions while the rest of the file is built
// for the baseline, so it may be called only after vector_form_available has accepted the form.
template <int bits>
[[gnu::target("avx2")]] void wide_quotients(lanes::QuotientTable<bits> table, const std::int16_t* i,
                                            const std::int16_t* j, std::int16_t* out) {
  lanes::Values<16> divisors, dividends, quotients;
  std::copy_n(i, 16, divisors.begin());
  std::copy_n(j, 16, dividends.begin());
  lanes::store(quotients, lanes::quotients(table, lanes::load(divisors), lanes::load(dividends)));
  std::copy_n(quotients.begin(), 16, out);
}
#endif

// Every entry of both tables through the lanes of each form, lane k taking the dividends j with
// j = k modulo 16 and the divisors in a different order in every lane.
template <int bits>
void compare_lanes(VectorForm form, lanes::QuotientTable<bits> table) {
  std::int16_t i[16], j[16], out[16];
  for (std::int32_t row = 0; row < 512; ++row) {
    for (std::int32_t column = 0; column < 512; column += 16) {
      for (std::int32_t k = 0; k < 16; ++k) {
        // As row runs through its 512 values, each lane meets every divisor once, 0 included, and
        // lane k is 37 * k rows ahead of lane 0. In row 0, lane 0 divides by -256 and lane 1 by
        // -219, so a lane that used its neighbour's divisor would show.
        i[k] = static_cast<std::int16_t>((row + 37 * k) % 512 - 256);
        j[k] = static_cast<std::int16_t>(column + k - 256);
      }
#if KXL_AVX2_FORM
      if (form == VectorForm::avx2) wide_quotients(table, i, j, out);
#endif
      if (form == VectorForm::baseline) narrow_quotients(table, i, j, out);
      for (std::size_t k = 0; k < 16; ++k) {
        ASSERT_EQ(out[k], quotient(table.entries, i[k], j[k])) << i[k] << ", " << j[k];
      }
    }
  }
}

TEST_F(QuotientTables, LanesGiveEveryEntryInEveryForm) {
  for (const VectorForm form : kVectorForms) {
    if (!vector_form_available(form)) continue;
    SCOPED_TRACE(vector_form_name(form));
    // An ASSERT inside the helper leaves only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(compare_lanes(form, lanes::Quotient256Lanes{q256()}));
    ASSERT_NO_FATAL_FAILURE(compare_lanes(form, lanes::Quotient64Lanes{q64()}));
  }
}

}  // namespace
}  // namespace kxl
