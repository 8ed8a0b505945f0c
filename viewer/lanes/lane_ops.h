// 16-bit lane operations on the two vector widths the raster works in: __m128i (SSE2, eight
// lanes, every x86-64 processor and the web build) and __m256i (AVX2, sixteen lanes, where the
// processor has it). The drawing code is written once over these and instantiated for both.
// Every add, subtract and multiply wraps modulo 65,536 in its lane.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/lanes/vector_form.h"
#if KXL_AVX2_FORM
#include <immintrin.h>
#endif

namespace kxl::lanes {

// The vector of N lanes, and N lane values as stored.
template <std::size_t N>
struct VectorOf;
template <>
struct VectorOf<8> {
  using type = __m128i;
};
#if KXL_AVX2_FORM
template <>
struct VectorOf<16> {
  using type = __m256i;
};
#endif
template <std::size_t N>
using Vector = typename VectorOf<N>::type;
template <std::size_t N>
using Values = std::array<std::int16_t, N>;

// Eight lanes.
inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i mul(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
inline __m128i min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m128i max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m128i greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
inline __m128i both(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
// a and not `mask`.
inline __m128i unless(__m128i mask, __m128i a) { return _mm_andnot_si128(mask, a); }
// Each lane from if_set where mask is all ones, from if_clear where it is zero.
inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}
template <int n>
inline __m128i shift_left(__m128i a) {
  return _mm_slli_epi16(a, n);
}
template <int n>
inline __m128i shift_right(__m128i a) {  // logical
  return _mm_srli_epi16(a, n);
}
template <int n>
inline __m128i shift_right_signed(__m128i a) {  // arithmetic
  return _mm_srai_epi16(a, n);
}
// All ones where low <= value <= high.
inline __m128i within(__m128i value, std::int16_t low, std::int16_t high) {
  return _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi16(value, _mm_set1_epi16(low)),
                                       _mm_cmpgt_epi16(value, _mm_set1_epi16(high))),
                          _mm_set1_epi16(-1));
}
// One bit per lane: bit k set where lane k is all ones.
inline unsigned lane_bits(__m128i mask) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask, _mm_setzero_si128())));
}
inline __m128i load(const Values<8>& values) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data()));
}
inline void store(Values<8>& values, __m128i lanes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(values.data()), lanes);
}
// All<N>::of(value): every lane `value`.
template <std::size_t N>
struct All;
template <>
struct All<8> {
  static __m128i of(std::int16_t value) { return _mm_set1_epi16(value); }
};

#if KXL_AVX2_FORM
// Sixteen lanes: the same operations, for functions compiled for AVX2.
#define KXL_AVX2 [[gnu::target("avx2")]] inline
KXL_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
KXL_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
KXL_AVX2 __m256i mul(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
KXL_AVX2 __m256i min(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
KXL_AVX2 __m256i max(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
KXL_AVX2 __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
KXL_AVX2 __m256i equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(a, b); }
KXL_AVX2 __m256i both(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
KXL_AVX2 __m256i either(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
KXL_AVX2 __m256i unless(__m256i mask, __m256i a) { return _mm256_andnot_si256(mask, a); }
KXL_AVX2 __m256i select(__m256i mask, __m256i if_set, __m256i if_clear) {
  return _mm256_blendv_epi8(if_clear, if_set, mask);
}
template <int n>
KXL_AVX2 __m256i shift_left(__m256i a) {
  return _mm256_slli_epi16(a, n);
}
template <int n>
KXL_AVX2 __m256i shift_right(__m256i a) {
  return _mm256_srli_epi16(a, n);
}
template <int n>
KXL_AVX2 __m256i shift_right_signed(__m256i a) {
  return _mm256_srai_epi16(a, n);
}
KXL_AVX2 __m256i within(__m256i value, std::int16_t low, std::int16_t high) {
  return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(low), value),
                                             _mm256_cmpgt_epi16(value, _mm256_set1_epi16(high))),
                             _mm256_set1_epi16(-1));
}
KXL_AVX2 unsigned lane_bits(__m256i mask) {
  // packs works within each 128-bit half: lanes 0..7 land in bytes 0..7, lanes 8..15 in bytes
  // 16..23.
  const auto bytes =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(mask, _mm256_setzero_si256())));
  return (bytes & 0xFFu) | ((bytes >> 8) & 0xFF00u);
}
KXL_AVX2 __m256i load(const Values<16>& values) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()));
}
KXL_AVX2 void store(Values<16>& values, __m256i lanes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(values.data()), lanes);
}
template <>
struct All<16> {
  [[gnu::target("avx2")]] static __m256i of(std::int16_t value) { return _mm256_set1_epi16(value); }
};
// The two halves of sixteen lanes, and sixteen lanes from two halves.
KXL_AVX2 __m128i low_half(__m256i a) { return _mm256_castsi256_si128(a); }
KXL_AVX2 __m128i high_half(__m256i a) { return _mm256_extracti128_si256(a, 1); }
KXL_AVX2 __m256i join(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
#undef KXL_AVX2
#endif

}  // namespace kxl::lanes

#endif
