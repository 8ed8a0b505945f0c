// What the web build takes from WebAssembly's own SIMD where the SSE2 emulation headers are slow:
// lane_ops.h includes this after <emmintrin.h> when the build has WebAssembly SIMD.
#pragma once

#if !defined(__wasm_simd128__)
#error "wasm_lanes.h is for the web build (-msimd128)."
#endif

#include <emmintrin.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <limits>

namespace kxl::lanes::wasm {

// SSE2's truncating conversion of two doubles to the low two 32-bit lanes, the upper two zero:
// each value toward zero, and 0x80000000 for NaN and every value out of range. The emulation
// header converts lane by lane through lrint, several times the whole vertex pass's division;
// here WebAssembly's saturating truncation gives every value in range, and the lanes at or
// above 2^31 or NaN (whose comparison fails) are set to 0x80000000 as SSE2 sets them, below
// -2^31 saturation already gives it.
inline __m128i truncate_to_int32(__m128d values) {
  const v128_t truncated = wasm_i32x4_trunc_sat_f64x2_zero(static_cast<v128_t>(values));
  const v128_t in_range =
      wasm_f64x2_lt(static_cast<v128_t>(values), wasm_f64x2_splat(2147483648.0));
  // The masks' low words as lanes 0 and 1; lanes 2 and 3 keep truncated's zeros.
  const v128_t keep = wasm_i32x4_shuffle(in_range, wasm_i32x4_splat(-1), 0, 2, 4, 4);
  return static_cast<__m128i>(wasm_v128_bitselect(
      truncated, wasm_i32x4_splat(std::numeric_limits<std::int32_t>::min()), keep));
}

// SSE2's truncating conversion of four floats, as truncate_to_int32 has it for doubles: the
// emulation header converts these lane by lane too.
inline __m128i truncate_to_int32(__m128 values) {
  const v128_t truncated = wasm_i32x4_trunc_sat_f32x4(static_cast<v128_t>(values));
  const v128_t in_range =
      wasm_f32x4_lt(static_cast<v128_t>(values), wasm_f32x4_splat(2147483648.0f));
  return static_cast<__m128i>(wasm_v128_bitselect(
      truncated, wasm_i32x4_splat(std::numeric_limits<std::int32_t>::min()), in_range));
}

}  // namespace kxl::lanes::wasm

// The frame code names the SSE2 intrinsic; it takes the conversion above instead.
#define _mm_cvttpd_epi32(values) ::kxl::lanes::wasm::truncate_to_int32(values)
#define _mm_cvttps_epi32(values) ::kxl::lanes::wasm::truncate_to_int32(values)
