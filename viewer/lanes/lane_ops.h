// 16-bit lane operations on the two vector widths the frame code works in: eight lanes of SSE2
// (every x86-64 processor, and the web build, where they map onto WebAssembly's SIMD) and
// sixteen of AVX2, where the processor has it. The stages are written once as templates over the
// lane count N, and the sixteen-lane instantiation is inlined whole into one entry compiled for
// AVX2 ([[gnu::target("avx2"), gnu::flatten]]), which runs only where the processor has it.
// Every add, subtract and multiply wraps modulo 65,536 in its lane. On the web a few take
// WebAssembly's own instruction where the SSE2 emulation would take several (wasm_lanes.h).
//
// Only the operations below are compiled for AVX2. Sixteen lanes travel as Wide, a class around
// the vector rather than the vector itself, since a template's sixteen-lane instantiation is not
// compiled for AVX2 and a 256-bit value crossing between it and an operation would be passed two
// ways: in a YMM register on the AVX2 side, in memory on the other (GCC warns, clang refuses; a
// plain struct around the vector is passed both ways too, silently). Wide's own copy makes it
// passed by reference on both sides, so an unoptimised build, which inlines nothing, still runs
// right; inlined into the entry, as an optimised build has it, Wide is a register.
#pragma once

// Every build has SSE2: x86-64 natively and the web build through -msse2.
#if !defined(__SSE2__)
#error "The frame code needs SSE2 (on the web, -msse2 -msimd128)."
#endif

#include <emmintrin.h>
#if defined(__wasm_simd128__)
#include "viewer/lanes/wasm_lanes.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>

#include "viewer/vector_form.h"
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
#if defined(__wasm_simd128__)
  return wasm_v128_bitselect(if_set, if_clear, mask);  // one instruction
#else
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
#endif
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
#if defined(__wasm_simd128__)
  return wasm_i16x8_bitmask(mask);  // one instruction for the pack and the byte mask
#else
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(mask, _mm_setzero_si128())));
#endif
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
// Sixteen lanes: the same operations, compiled for AVX2.
struct Wide {
  __m256i_u lanes;

  Wide() = default;
  [[gnu::target("avx2")]] Wide(__m256i value) : lanes(value) {}
  // User-provided, so that Wide is passed by reference whatever each side is compiled for.
  Wide(const Wide& other) : lanes(other.lanes) {}
  Wide& operator=(const Wide& other) {
    lanes = other.lanes;
    return *this;
  }
};
template <>
struct VectorOf<16> {
  using type = Wide;
};

#define KXL_AVX2 [[gnu::target("avx2")]] inline
KXL_AVX2 Wide add(Wide a, Wide b) { return {_mm256_add_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide sub(Wide a, Wide b) { return {_mm256_sub_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide mul(Wide a, Wide b) { return {_mm256_mullo_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide min(Wide a, Wide b) { return {_mm256_min_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide max(Wide a, Wide b) { return {_mm256_max_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide greater(Wide a, Wide b) { return {_mm256_cmpgt_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide equal(Wide a, Wide b) { return {_mm256_cmpeq_epi16(a.lanes, b.lanes)}; }
KXL_AVX2 Wide both(Wide a, Wide b) { return {_mm256_and_si256(a.lanes, b.lanes)}; }
KXL_AVX2 Wide either(Wide a, Wide b) { return {_mm256_or_si256(a.lanes, b.lanes)}; }
KXL_AVX2 Wide unless(Wide mask, Wide a) { return {_mm256_andnot_si256(mask.lanes, a.lanes)}; }
KXL_AVX2 Wide select(Wide mask, Wide if_set, Wide if_clear) {
  return {_mm256_blendv_epi8(if_clear.lanes, if_set.lanes, mask.lanes)};
}
template <int n>
KXL_AVX2 Wide shift_left(Wide a) {
  return {_mm256_slli_epi16(a.lanes, n)};
}
template <int n>
KXL_AVX2 Wide shift_right(Wide a) {
  return {_mm256_srli_epi16(a.lanes, n)};
}
template <int n>
KXL_AVX2 Wide shift_right_signed(Wide a) {
  return {_mm256_srai_epi16(a.lanes, n)};
}
KXL_AVX2 Wide within(Wide value, std::int16_t low, std::int16_t high) {
  return {
      _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(low), value.lanes),
                                          _mm256_cmpgt_epi16(value.lanes, _mm256_set1_epi16(high))),
                          _mm256_set1_epi16(-1))};
}
KXL_AVX2 unsigned lane_bits(Wide mask) {
  // packs works within each 128-bit half: lanes 0..7 land in bytes 0..7, lanes 8..15 in bytes
  // 16..23.
  const auto bytes = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_packs_epi16(mask.lanes, _mm256_setzero_si256())));
  return (bytes & 0xFFu) | ((bytes >> 8) & 0xFF00u);
}
KXL_AVX2 Wide load(const Values<16>& values) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()))};
}
KXL_AVX2 void store(Values<16>& values, Wide lanes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(values.data()), lanes.lanes);
}
template <>
struct All<16> {
  [[gnu::target("avx2")]] static Wide of(std::int16_t value) { return {_mm256_set1_epi16(value)}; }
};
// The two halves of sixteen lanes, and sixteen lanes from two halves.
KXL_AVX2 __m128i low_half(Wide a) { return _mm256_castsi256_si128(a.lanes); }
KXL_AVX2 __m128i high_half(Wide a) { return _mm256_extracti128_si256(a.lanes, 1); }
KXL_AVX2 Wide join(__m128i low, __m128i high) {
  return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
}
#undef KXL_AVX2
#endif

}  // namespace kxl::lanes
