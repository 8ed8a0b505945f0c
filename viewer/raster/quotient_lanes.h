// Quotient table lookups for N lanes at once: entry (divisor, dividend) of the table for each
// lane, as quotient() reads it for one; eight lanes read the table, sixteen compute the entries.
#pragma once

#include <array>
#include <cstdint>

#include "common/byte_order.h"
#include "viewer/lanes/lane_ops.h"
#include "viewer/raster/quotient_tables.h"

namespace kxl::lanes {

// A quotient table as the lanes take it: its first byte, and the scale it was built with as a
// power of two (entry (i, j) is the low 16 bits of trunc(j * 2^scale_bits / i)).
template <int scale_bits>
struct QuotientTable {
  const std::uint8_t* entries;
};
using Quotient256Lanes = QuotientTable<kQuotient256ScaleBits>;
using Quotient64Lanes = QuotientTable<kQuotient64ScaleBits>;

// The byte offsets of the eight entries are computed together, the entries read one by one into
// their lanes.
template <int scale_bits>
inline __m128i quotients(QuotientTable<scale_bits> lookup, __m128i divisors, __m128i dividends) {
  const std::uint8_t* table = lookup.entries;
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
// Sixteen lanes by division rather than by lookup: sixteen loads and inserts a lookup cost more
// than two divisions of eight floats. The quotient is the table's: j << scale_bits is at most
// 2^16 in magnitude, so it and i are exact as floats and the division is rounded once; a quotient
// that is not a whole number lies at least 1 / |i| >= 1 / 256 from one, farther than the rounding
// (half a unit in the last place, at most 2^-9 below 2^16) can move it, so truncating the float
// truncates the exact quotient. The low 16 bits are kept, and a lane dividing by 0 gives 0.
template <int scale_bits>
[[gnu::target("avx2")]] inline __m256i truncated_quotients(__m128i divisors, __m128i dividends) {
  const __m256 i = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(divisors));
  const __m256 j =
      _mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_cvtepi16_epi32(dividends), scale_bits));
  const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(j, i));
  // The low 16 bits, sign-extended, so that the pack below does not saturate.
  return _mm256_srai_epi32(_mm256_slli_epi32(q, 16), 16);
}

template <int scale_bits>
[[gnu::target("avx2")]] inline Wide quotients(QuotientTable<scale_bits>, Wide divisors,
                                              Wide dividends) {
  const __m256i low = truncated_quotients<scale_bits>(low_half(divisors), low_half(dividends));
  const __m256i high = truncated_quotients<scale_bits>(high_half(divisors), high_half(dividends));
  // packs works within each 128-bit half: the quarters come out as low 0-3, high 0-3, low 4-7,
  // high 4-7.
  const __m256i q = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
  return {_mm256_andnot_si256(_mm256_cmpeq_epi16(divisors.lanes, _mm256_setzero_si256()), q)};
}
#endif

}  // namespace kxl::lanes
