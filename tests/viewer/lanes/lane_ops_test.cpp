// The lane operations with a WebAssembly form of their own (viewer/lanes/wasm_lanes.h), held to
// SSE2's results: natively these cases run the processor's instructions, on the web the forms
// that stand in for the emulation header's.
#include "viewer/lanes/lane_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace kxl::lanes {
namespace {

constexpr std::int32_t kIndefinite = std::numeric_limits<std::int32_t>::min();

struct Truncation {
  double value;
  std::int32_t expected;
};

// Toward zero in range; NaN and everything out of range give 0x80000000.
constexpr Truncation kTruncations[] = {
    {0.0, 0},
    {-0.75, 0},
    {1.999, 1},
    {-1.999, -1},
    {8388607.5, 8388607},
    {-8388608.25, -8388608},
    {2147483647.75, 2147483647},
    {2147483648.0, kIndefinite},
    {-2147483648.0, kIndefinite},
    {-2147483648.75, kIndefinite},
    {-2147483649.0, kIndefinite},
    {1e300, kIndefinite},
    {-1e300, kIndefinite},
    {std::numeric_limits<double>::infinity(), kIndefinite},
    {-std::numeric_limits<double>::infinity(), kIndefinite},
    {std::numeric_limits<double>::quiet_NaN(), kIndefinite},
};

TEST(LaneOps, TruncatingConversionGivesSse2sResults) {
  for (const Truncation& low : kTruncations) {
    for (const Truncation& high : kTruncations) {
      SCOPED_TRACE(testing::Message() << low.value << ", " << high.value);
      alignas(16) std::array<std::int32_t, 4> lanes{};
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()),
                      _mm_cvttpd_epi32(_mm_set_pd(high.value, low.value)));
      EXPECT_EQ(lanes, (std::array<std::int32_t, 4>{low.expected, high.expected, 0, 0}));
    }
  }
}

TEST(LaneOps, SelectAndLaneBitsFollowEachLanesMask) {
  const Values<8> if_set{1, -2, 3, -4, 5, -6, 7, -8}, if_clear{10, 20, 30, 40, 50, 60, 70, 80};
  for (const unsigned bits : {0x00u, 0xFFu, 0x01u, 0x80u, 0x5Au, 0xC3u}) {
    SCOPED_TRACE(bits);
    Values<8> mask{}, expected{};
    for (std::size_t k = 0; k < 8; ++k) {
      const bool set = (bits >> k & 1u) != 0;
      mask[k] = set ? -1 : 0;
      expected[k] = set ? if_set[k] : if_clear[k];
    }
    Values<8> chosen{};
    store(chosen, select(load(mask), load(if_set), load(if_clear)));
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(lane_bits(load(mask)), bits);
  }
}

}  // namespace
}  // namespace kxl::lanes
