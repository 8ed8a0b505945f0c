// draw_triangle: the set-up and the spans of faces in one pass. The edges are stepped in
// registers (eight faces at once in SSE2 lanes, sixteen in AVX2 ones where the processor has
// them, or one face at a time in the scalar form) and each line's span is drawn from its two
// samples, so EdgeTable is not written; every rule (rejects, the y order, the clip to line 0, the
// gradients on the middle line, the span clip, the texel sum) is the one set_up_triangle,
// fill_texture_offsets and draw_spans follow, and the result on the screen and in
// TextureOffsetTable is the same.
#include "viewer/raster/draw_triangle.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/object_image.h"
#include "viewer/lanes/lane_ops.h"
#include "viewer/lanes/screen_lanes.h"
#include "viewer/raster/quotient_tables.h"
#include "viewer/raster/span_filler.h"
#include "viewer/raster/triangle_setup.h"

namespace kxl {
namespace {

struct Corner {
  std::int32_t x, y, u, v;
};

inline Corner fetch(const FlatMemory& flat, std::uint32_t vertex) {
  const std::uint8_t* record = flat.at(vertex);
  return {read_i16_le(record + vertex_field::sx), read_i16_le(record + vertex_field::sy),
          record[vertex_field::env_u], record[vertex_field::env_v]};
}

// A corner packed in one word for the y order: y with its sign bit flipped in the top 16 bits,
// so that comparing words compares y, then x, u and v below.
inline std::uint64_t pack(const Corner& c) {
  return std::uint64_t{static_cast<std::uint16_t>(wrap_u16(c.y) ^ 0x8000u)} << 48 |
         std::uint64_t{wrap_u16(c.x)} << 32 | static_cast<std::uint32_t>(c.u << 8 | c.v);
}

inline Corner unpack(std::uint64_t word) {
  return {static_cast<std::int16_t>(word >> 32),
          static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 48) ^ 0x8000u),
          static_cast<std::int32_t>((word >> 8) & 0xFFu), static_cast<std::int32_t>(word & 0xFFu)};
}

// Swaps the two when a lies strictly lower, by a mask rather than a branch: which way it goes
// is as good as random from face to face.
inline void order_by_y(std::uint64_t& a, std::uint64_t& b) {
  const std::uint64_t swap = 0 - static_cast<std::uint64_t>((a >> 48) > (b >> 48));
  const std::uint64_t differ = (a ^ b) & swap;
  a ^= differ;
  b ^= differ;
}

// One edge's accumulators (x in 10.6, u and v in 8.8) and their steps per line. No default
// values: a set-up fills every field before it is used.
struct EdgeWalker {
  std::uint16_t x, u, v;
  std::int16_t dx, du, dv;

  void step() {
    x = wrap_u16(x + dx);
    u = wrap_u16(u + du);
    v = wrap_u16(v + dv);
  }
  // `lines` steps at once: the low 16 bits of each product.
  void advance(std::int32_t lines) {
    x = wrap_u16(x + mul_lo16(lines, dx));
    u = wrap_u16(u + mul_lo16(lines, du));
    v = wrap_u16(v + mul_lo16(lines, dv));
  }
};

// The edge from `upper` down to `lower` as its first line sees it: the upper end, moved to line
// 0 when it lies above it.
inline EdgeWalker start_edge(const std::uint8_t* q64, const std::uint8_t* q256, const Corner& upper,
                             const Corner& lower) {
  const std::int32_t rise = upper.y - lower.y;  // -256..0
  EdgeWalker e;                                 // every field set below
  e.dx = quotient(q64, rise, upper.x - lower.x);
  e.du = quotient(q256, rise, upper.u - lower.u);
  e.dv = quotient(q256, rise, upper.v - lower.v);
  e.x = wrap_u16(upper.x * 64);
  e.u = static_cast<std::uint16_t>(upper.u << 8);
  e.v = static_cast<std::uint16_t>(upper.v << 8);
  if (upper.y < 0) e.advance(-upper.y);
  return e;
}

// The two samples of a line: the right one is the short edge's only when it lies strictly
// further right. A sample keeps only the integer parts of its texture coordinates.
struct LineEnds {
  std::int32_t xl, xr;
  std::int32_t left_u, left_v, right_u, right_v;
};

inline LineEnds line_ends(const EdgeWalker& long_edge, const EdgeWalker& short_edge) {
  const auto long_x = static_cast<std::int16_t>(long_edge.x);
  const auto short_x = static_cast<std::int16_t>(short_edge.x);
  const bool short_right = short_x > long_x;
  // Chosen value by value, so that the walkers can stay in registers.
  const std::uint16_t left_u = short_right ? long_edge.u : short_edge.u;
  const std::uint16_t left_v = short_right ? long_edge.v : short_edge.v;
  const std::uint16_t right_u = short_right ? short_edge.u : long_edge.u;
  const std::uint16_t right_v = short_right ? short_edge.v : long_edge.v;
  return {asr(short_right ? long_x : short_x, 6),
          asr(short_right ? short_x : long_x, 6),
          high_byte(left_u),
          high_byte(left_v),
          high_byte(right_u),
          high_byte(right_v)};
}

// Entries 0..width - 1; those past it keep what they hold.
inline void fill_offsets(std::uint16_t* entry, std::int32_t width, std::int16_t du_dx,
                         std::int16_t dv_dx) {
#if defined(__SSE2__)
  // Entry k holds the high bytes of k * dv_dx and k * du_dx, each product taken modulo 65,536.
  // The last eight are merged with what the table holds, so a narrow face takes no loop.
  const __m128i du = _mm_set1_epi16(du_dx), dv = _mm_set1_epi16(dv_dx);
  const __m128i row_mask = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  std::int32_t n = 0;
  for (;; n += 8) {
    const __m128i k = _mm_add_epi16(lane, _mm_set1_epi16(static_cast<short>(n)));
    const __m128i u = _mm_srli_epi16(_mm_mullo_epi16(k, du), 8);
    const __m128i v = _mm_and_si128(_mm_mullo_epi16(k, dv), row_mask);
    auto* at = reinterpret_cast<__m128i*>(entry + n);
    if (n + 8 >= width) {
      // n <= 248 here, since width <= 255: the eight entries lie inside the table.
      const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(width)), k);
      _mm_storeu_si128(at, lanes::select(keep, _mm_or_si128(u, v), _mm_loadu_si128(at)));
      return;
    }
    _mm_storeu_si128(at, _mm_or_si128(u, v));
  }
#else
  std::uint16_t au = 0, av = 0;
  for (std::int32_t n = 0; n < width; ++n) {
    entry[n] = static_cast<std::uint16_t>((av & 0xFF00u) | high_byte(au));
    au = wrap_u16(au + du_dx);
    av = wrap_u16(av + dv_dx);
  }
#endif
}

// Pixels out[0..count - 1] from the texels at base + offsets[k]. Most spans on a real model
// are a pixel or two: a plain loop beat copying eight at a time and merging.
inline void copy_texels(std::uint8_t* out, std::int32_t count, std::uint16_t base,
                        const std::uint16_t* offsets, const std::uint8_t* picture) {
  for (std::int32_t k = count - 1; k >= 0; --k) {
    out[k] = picture[static_cast<std::uint16_t>(base + offsets[k])];
  }
}

// One line between its two samples, clipped to columns 0..255; a span cut at the left border
// keeps its right end and starts from the texel the left edge's gradient reaches at column 0.
inline void draw_line(std::uint8_t* line, const LineEnds& ends, std::int16_t du_dx,
                      std::int16_t dv_dx, const std::uint16_t* offsets,
                      const std::uint8_t* picture) {
  if (ends.xr < 0 || ends.xl > 255) return;
  const std::int32_t xr = std::min(ends.xr, 255);
  std::int32_t start = ends.xl, count = xr - ends.xl;
  auto base = static_cast<std::uint16_t>(ends.left_v << 8 | ends.left_u);
  if (ends.xl < 0) {
    start = 0;
    count = xr + 1;
    const std::uint16_t u = wrap_u16((ends.left_u << 8) - mul_lo16(ends.xl, du_dx));
    const std::uint16_t v = wrap_u16((ends.left_v << 8) - mul_lo16(ends.xl, dv_dx));
    base = static_cast<std::uint16_t>((v & 0xFF00u) | (u >> 8));
  }
  copy_texels(line + start, count, base, offsets, picture);
}

// Lines first..end - 1: above the middle line the short side is the upper edge, from it on
// the lower one. Every edge has been moved to its first line.
void draw_lines(std::uint8_t* back_buffer, const std::uint8_t* picture,
                const std::uint16_t* offsets, std::int32_t first, std::int32_t mid,
                std::int32_t end, EdgeWalker long_edge, EdgeWalker upper_edge,
                EdgeWalker lower_edge, std::int16_t du_dx, std::int16_t dv_dx) {
  std::uint8_t* line = back_buffer + first * 256;
  std::int32_t y = first;
  for (const std::int32_t upper_end = std::min(mid, end); y < upper_end; ++y) {
    draw_line(line, line_ends(long_edge, upper_edge), du_dx, dv_dx, offsets, picture);
    long_edge.step();
    upper_edge.step();
    line += 256;
  }
  for (; y < end; ++y) {
    draw_line(line, line_ends(long_edge, lower_edge), du_dx, dv_dx, offsets, picture);
    long_edge.step();
    lower_edge.step();
    line += 256;
  }
}

// What drawing a face needs once it is set up: its lines, its three edges moved to their first
// lines, and its gradients.
struct FaceSetup {
  EdgeWalker long_edge, upper_edge, lower_edge;
  std::int16_t du_dx, dv_dx;
  std::uint8_t first, mid;
  std::uint16_t end;    // one past the last line drawn
  std::uint16_t width;  // 1..255
};

// Sets up the face into `setup` and says whether it shows. The tests that need only the three
// corners come first, combined into one branch: on real models a third of the faces lie on one
// line and end there. The rest is computed and combined rather than branched on, so a face that
// ends at the width test costs no misprediction; it still reads the quotient tables, at entry
// (0, 0).
inline bool set_up_face(const FlatMemory& flat, const std::uint8_t* q64, const std::uint8_t* q256,
                        const FaceCorners& face, FaceSetup& setup) {
  // The order b, a, c decides which of two vertices with equal y comes first.
  Corner top = fetch(flat, face.b);
  Corner middle = fetch(flat, face.a);
  Corner bottom = fetch(flat, face.c);

  bool shows = !((top.y == middle.y) & (middle.y == bottom.y));
  shows &= std::max({top.x, middle.x, bottom.x}) >= 0;
  shows &= std::min({top.x, middle.x, bottom.x}) <= 255;
  shows &= std::max({top.y, middle.y, bottom.y}) >= 0;
  shows &= std::min({top.y, middle.y, bottom.y}) <= 255;
  // Combined without branching: each test is a plain value, none is skipped.
  const bool top_x = x_in_range(top.x), middle_x = x_in_range(middle.x),
             bottom_x = x_in_range(bottom.x);
  shows &= top_x & middle_x & bottom_x;
  if (!shows) return false;

  std::uint64_t first_corner = pack(top), second_corner = pack(middle), third_corner = pack(bottom);
  order_by_y(first_corner, second_corner);
  order_by_y(first_corner, third_corner);
  order_by_y(second_corner, third_corner);
  top = unpack(first_corner);
  middle = unpack(second_corner);
  bottom = unpack(third_corner);
  const bool long_dx = difference_in_range(top.x - bottom.x),
             upper_dx = difference_in_range(top.x - middle.x),
             lower_dx = difference_in_range(middle.x - bottom.x);
  shows = (bottom.y - top.y <= 256) & long_dx & upper_dx & lower_dx;
  if (!shows) top = middle = bottom = Corner{0, 0, 0, 0};  // inside the tables, whatever it held

  const std::int32_t first = std::max(top.y, 0);
  const std::int32_t last = std::min(bottom.y, 255);
  const std::int32_t mid = std::clamp(middle.y, 0, 255);
  // Worked on in registers and stored once: reading back a record just written field by field
  // would wait on the stores.
  const EdgeWalker long_edge = start_edge(q64, q256, top, bottom);
  const EdgeWalker upper_edge = start_edge(q64, q256, top, middle);
  const EdgeWalker lower_edge = start_edge(q64, q256, middle, bottom);

  // The gradients come from the middle line, where the lower short edge starts.
  EdgeWalker long_at_mid = long_edge;
  long_at_mid.advance(mid - first);
  const LineEnds measured = line_ends(long_at_mid, lower_edge);
  const std::int32_t width = measured.xr - measured.xl;
  shows &= (width != 0) & (width <= 255);
  const std::int32_t divisor = shows ? width : 0;
  setup.du_dx = quotient(q256, divisor, shows ? measured.right_u - measured.left_u : 0);
  setup.dv_dx = quotient(q256, divisor, shows ? measured.right_v - measured.left_v : 0);
  setup.long_edge = long_edge;
  setup.upper_edge = upper_edge;
  setup.lower_edge = lower_edge;
  setup.first = static_cast<std::uint8_t>(first);
  setup.mid = static_cast<std::uint8_t>(mid);
  // The test for another line comes after a line: first == last draws one line.
  setup.end = static_cast<std::uint16_t>(first + std::max(last - first, 1));
  setup.width = static_cast<std::uint16_t>(width);
  return shows;
}

void draw_set_up_face(ViewerState& state, const FaceSetup& setup) {
  std::uint16_t* offsets = state.texture_offset_table.data();
  fill_offsets(offsets, setup.width, setup.du_dx, setup.dv_dx);
  draw_lines(state.back_buffer.data(), state.picture.data(), offsets, setup.first, setup.mid,
             setup.end, setup.long_edge, setup.upper_edge, setup.lower_edge, setup.du_dx,
             setup.dv_dx);
}

#if defined(__SSE2__)
// Entry (divisor, dividend) of a quotient table for each lane: the byte offsets of the eight
// entries computed together, the entries read one by one into their lanes.
inline __m128i quotients8(const std::uint8_t* table, __m128i divisors, __m128i dividends) {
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

namespace eight {
#define KXL_GROUP_LANES 8
#include "viewer/raster/face_groups.inc"
#undef KXL_GROUP_LANES
}  // namespace eight

#if KXL_AVX2_FORM
// Every function of the sixteen-lane copy is compiled for AVX2; only draw_faces calls into it,
// and only where the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace sixteen {
#define KXL_GROUP_LANES 16
#include "viewer/raster/face_groups.inc"
#undef KXL_GROUP_LANES
}  // namespace sixteen
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#endif

}  // namespace

void draw_faces(ViewerState& state, const FaceCorners* faces, std::size_t count) {
  std::size_t k = 0;
#if defined(__SSE2__)
#if KXL_AVX2_FORM
  if (state.vector_form == VectorForm::avx2) k = sixteen::draw_groups(state, faces, count);
#endif
  k += eight::draw_groups(state, faces + k, count - k);
#endif
  // The faces left over go one at a time through the scalar form of the same set-up.
  const FlatMemory& flat = state.flat;
  const std::uint8_t* q64 = flat.at(state.quotient64_base);
  const std::uint8_t* q256 = flat.at(state.quotient256_base);
  for (; k < count; ++k) {
    FaceSetup setup;
    if (set_up_face(flat, q64, q256, faces[k], setup)) draw_set_up_face(state, setup);
  }
}

FaceCorners face_corners(const ViewerState& state, std::uint32_t face) {
  const std::uint8_t* record = state.flat.at(face);
  return {read_u32_le(record + face_field::a), read_u32_le(record + face_field::b),
          read_u32_le(record + face_field::c)};
}

void draw_triangle(ViewerState& state, std::uint32_t face) {
  const FaceCorners corners = face_corners(state, face);
  draw_faces(state, &corners, 1);
}

void draw_triangle_reference(ViewerState& state, std::uint32_t face) {
  const std::optional<TriangleSetup> setup = set_up_triangle(state, face);
  if (!setup) return;
  fill_texture_offsets(state, *setup);
  draw_spans(state, *setup);
}

}  // namespace kxl
