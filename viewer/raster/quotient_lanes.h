// Quotient table lookups for N lanes at once: entry (divisor, dividend) of the table for each
// lane, as quotient() reads it for one.
#pragma once

#include <array>
#include <cstdint>

#include "common/byte_order.h"
#include "viewer/lanes/lane_ops.h"
#include "viewer/raster/quotient_tables.h"

namespace kxl::lanes {

// The byte offsets of the eight entries are computed together, the entries read one by one into
// their lanes.
inline __m128i quotients(const std::uint8_t* table, __m128i divisors, __m128i dividends) {
  static_assert(kQuotientRowBytes < 32768 && kQuotientBias < 32768);
  const __m128i bias = _mm_set1_epi16(kQuotientBias);
  const __m128i i = _mm_add_epi16(divisors, bias), j = _mm_add_epi16(dividends, bias);
  // Each lane pair (i, j) times (row bytes, 2), summed: 32-bit offsets.
  const __m128i scale = _mm_set1_epi32(2 << 16 | static_cast<int>(kQuotientRowBytes));
  alignas(16) std::array<std::uint32_t, 8> offset;
  _mm_store_si128(reinterpret_cast<__m128i*>(offset.data()),
                  _mm_madd_epi16(_mm_unpacklo_epi16(i, j), scale));
  _mm_store_si128(reinterpret_cast<__m128i*>(offset.data() + 4),
                  _mm_madd_epi16(_mm_unpackhi_epi16(i, j), scale));
  const auto entry = [&](std::size_t k) { return read_i16_le(table + offset[k]); };
  __m128i q = _mm_cvtsi32_si128(static_cast<std::uint16_t>(entry(0)));
  q = _mm_insert_epi16(q, entry(1), 1);
  q = _mm_insert_epi16(q, entry(2), 2);
  q = _mm_insert_epi16(q, entry(3), 3);
  q = _mm_insert_epi16(q, entry(4), 4);
  q = _mm_insert_epi16(q, entry(5), 5);
  q = _mm_insert_epi16(q, entry(6), 6);
  return _mm_insert_epi16(q, entry(7), 7);
}

#if KXL_AVX2_FORM
// Sixteen lanes as two lookups of eight.
[[gnu::target("avx2")]] inline Wide quotients(const std::uint8_t* table, Wide divisors,
                                              Wide dividends) {
  return join(quotients(table, low_half(divisors), low_half(dividends)),
              quotients(table, high_half(divisors), high_half(dividends)));
}
#endif

}  // namespace kxl::lanes
