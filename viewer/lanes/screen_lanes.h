// The screen fields of N vertex records side by side, one record to each 16-bit lane: what the
// cull and the set-up read of each corner, gathered for work on N faces at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/object_image.h"
#include "viewer/lanes/lane_ops.h"
#include "viewer/viewer_state.h"

namespace kxl::lanes {

template <std::size_t N>
struct ScreenLanes {
  Vector<N> x, y, depth, u, v;
};

// sx, sy, depth and the two environment bytes are a record's last eight bytes: one load per
// vertex, then the fields gathered pairwise into one vector each.
static_assert(vertex_field::sy == vertex_field::sx + 2 &&
              vertex_field::depth == vertex_field::sx + 4 &&
              vertex_field::env_u == vertex_field::sx + 6 &&
              vertex_field::env_v == vertex_field::sx + 7);

// vertex[0..N - 1] are the records' linear addresses.
template <std::size_t N>
ScreenLanes<N> gather_screen_lanes(const FlatMemory& flat, const std::uint32_t* vertex);

template <>
inline ScreenLanes<8> gather_screen_lanes<8>(const FlatMemory& flat, const std::uint32_t* vertex) {
  const auto load = [&](std::size_t k) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flat.at(vertex[k]) + vertex_field::sx));
  };
  const __m128i r01 = _mm_unpacklo_epi64(load(0), load(1));
  const __m128i r23 = _mm_unpacklo_epi64(load(2), load(3));
  const __m128i r45 = _mm_unpacklo_epi64(load(4), load(5));
  const __m128i r67 = _mm_unpacklo_epi64(load(6), load(7));
  const __m128i a = _mm_unpacklo_epi16(r01, r23), b = _mm_unpackhi_epi16(r01, r23);
  const __m128i c = _mm_unpacklo_epi16(r45, r67), d = _mm_unpackhi_epi16(r45, r67);
  const __m128i xy0 = _mm_unpacklo_epi16(a, b), rest0 = _mm_unpackhi_epi16(a, b);
  const __m128i xy1 = _mm_unpacklo_epi16(c, d), rest1 = _mm_unpackhi_epi16(c, d);
  const __m128i uv = _mm_unpackhi_epi64(rest0, rest1);  // env_u in the low byte
  return {_mm_unpacklo_epi64(xy0, xy1), _mm_unpackhi_epi64(xy0, xy1),
          _mm_unpacklo_epi64(rest0, rest1), _mm_and_si128(uv, _mm_set1_epi16(0xFF)),
          _mm_srli_epi16(uv, 8)};
}

#if KXL_AVX2_FORM
// Two gathers of eight, joined.
template <>
[[gnu::target("avx2")]] inline ScreenLanes<16> gather_screen_lanes<16>(
    const FlatMemory& flat, const std::uint32_t* vertex) {
  const ScreenLanes<8> low = gather_screen_lanes<8>(flat, vertex);
  const ScreenLanes<8> high = gather_screen_lanes<8>(flat, vertex + 8);
  return {join(low.x, high.x), join(low.y, high.y), join(low.depth, high.depth),
          join(low.u, high.u), join(low.v, high.v)};
}
#endif

}  // namespace kxl::lanes
