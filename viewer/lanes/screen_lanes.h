// The screen fields of eight vertex records side by side, one record to each 16-bit lane: what
// the cull and the set-up read of each corner, gathered for work on eight faces at once.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#include "common/object_image.h"
#include "viewer/viewer_state.h"

namespace kxl {

struct ScreenLanes {
  __m128i x, y, depth, u, v;
};

// sx, sy, depth and the two environment bytes are a record's last eight bytes: one load per
// vertex, then the fields gathered pairwise into one vector each.
static_assert(vertex_field::sy == vertex_field::sx + 2 &&
              vertex_field::depth == vertex_field::sx + 4 &&
              vertex_field::env_u == vertex_field::sx + 6 &&
              vertex_field::env_v == vertex_field::sx + 7);
// vertex[0..7] are the records' linear addresses.
inline ScreenLanes gather_screen_lanes(const FlatMemory& flat, const std::uint32_t* vertex) {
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

}  // namespace kxl
#endif
