/*
 * Checks the 16-bit arithmetic at its edges: fixed_mul by a short table and by a sweep against a
 * 64-bit reference, the smaller helpers by single values. Results wrap to 16 bits and do not
 * saturate, and the right shifts floor while div_trunc rounds toward zero.
 */
#include "common/fixed_point.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kxl {
namespace {

TEST(FixedMul, TellingValues) {
  struct Case {
    std::int16_t p, q, product;
  };
  // The last two are the packer's xz extremes: the product's bits 8..23 wrap.
  constexpr Case kCases[] = {
      {-1, 1, -1},     {256, -1, -1},     {1, 256, 1},          {256, 256, 256},
      {200, 300, 234}, {-200, 300, -235}, {32767, 32767, -256}, {-32768, -32768, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.p << " x " << c.q);
    EXPECT_EQ(fixed_mul(c.p, c.q), c.product);
  }
}

TEST(FixedMul, IsTheFlooredQuotientModulo65536OverARange) {
  for (std::int32_t p = -32768; p <= 32767; p += 97) {
    for (std::int32_t q = -32768; q <= 32767; q += 89) {
      const std::int64_t exact = std::int64_t{p} * q;
      // C++ division truncates, so a negative product is floored by rounding its magnitude up: -1
      // gives -((1 + 255) / 256) = -1, and -256 gives -(511 / 256) = -1.
      const std::int64_t floored = exact >= 0 ? exact / 256 : -((-exact + 255) / 256);
      const auto expected = static_cast<std::int16_t>(static_cast<std::uint16_t>(floored & 0xFFFF));
      ASSERT_EQ(fixed_mul(static_cast<std::int16_t>(p), static_cast<std::int16_t>(q)), expected)
          << p << " x " << q;
    }
  }
}

TEST(Arithmetic16, WrapsShiftsAndTruncates) {
  EXPECT_EQ(wrap16(40000), -25536);
  EXPECT_EQ(wrap16(-32769), 32767);
  EXPECT_EQ(wrap16(65536 + 5), 5);
  EXPECT_EQ(wrap_u16(-1), 0xFFFF);
  EXPECT_EQ(add16(32767, 1), -32768);
  EXPECT_EQ(sub16(-32768, 1), 32767);
  EXPECT_EQ(asr(-1, 1), -1);
  // -63 / 64 floors to -1, where a truncating division would give 0.
  EXPECT_EQ(asr(-63, 6), -1);
  EXPECT_EQ(asr(63, 6), 0);
  EXPECT_EQ(div_trunc(-256, 3), -85);
  EXPECT_EQ(div_trunc(-25856, 1999), -12);
  EXPECT_EQ(mul_lo16(300, 300), 24464);
  EXPECT_EQ(mul_lo16(255, 255), -511);  // 65025 read as signed 16-bit
  EXPECT_EQ(high_byte(std::uint16_t{0x1234}), 0x12);
  EXPECT_EQ(low_byte(std::int16_t{-2}), 0xFE);
  EXPECT_EQ(high_byte(std::int16_t{-256}), 0xFF);
}

}  // namespace
}  // namespace kxl
