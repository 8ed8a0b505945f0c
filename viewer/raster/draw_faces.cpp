// draw_faces: the set-up and the spans of faces in one pass, in groups of faces side by side in
// 16-bit lanes (eight in SSE2 lanes, sixteen in AVX2 ones where the processor has them). The
// edges are stepped in registers and each line's span is drawn from its two samples, so EdgeTable
// is not written; every rule (rejects, the y order, the clip to line 0, the gradients on the
// middle line, the span clip, the texel sum) is the one set_up_triangle, fill_texture_offsets and
// draw_spans follow, and the result on the screen and in TextureOffsetTable is the same.
#include "viewer/raster/draw_faces.h"

#include <algorithm>
#include <array>

#include "viewer/lanes/lane_ops.h"
#include "viewer/lanes/screen_lanes.h"
#include "viewer/raster/quotient_lanes.h"
#include "viewer/raster/quotient_tables.h"

namespace kxl {
namespace {

// Entries 0..width - 1; those past it keep what they hold.
inline void fill_offsets(std::uint16_t* entry, std::int32_t width, std::int16_t du_dx,
                         std::int16_t dv_dx) {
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
}

// Groups of N faces set up and drawn together, one face to each lane. Every step is
// set_up_triangle's on 16-bit values: all of them fit 16 bits once the x range holds. Only the
// corner loads and the quotient lookups go lane by lane, eight lanes at a time.
using namespace lanes;

template <std::size_t N>
inline void order_by_y(ScreenLanes<N>& a, ScreenLanes<N>& b) {
  const Vector<N> swap = greater(a.y, b.y);
  const ScreenLanes<N> upper{select(swap, b.x, a.x), select(swap, b.y, a.y),
                             select(swap, b.depth, a.depth), select(swap, b.u, a.u),
                             select(swap, b.v, a.v)};
  const ScreenLanes<N> lower{select(swap, a.x, b.x), select(swap, a.y, b.y),
                             select(swap, a.depth, b.depth), select(swap, a.u, b.u),
                             select(swap, a.v, b.v)};
  a = upper;
  b = lower;
}

template <std::size_t N>
struct EdgeLanes {
  Vector<N> x, u, v, dx, du, dv;
};

template <std::size_t N>
inline EdgeLanes<N> start_edges(Quotient64Lanes q64, Quotient256Lanes q256,
                                const ScreenLanes<N>& upper, const ScreenLanes<N>& lower) {
  const Vector<N> rise = sub(upper.y, lower.y);
  EdgeLanes<N> e;
  e.dx = quotients(q64, rise, sub(upper.x, lower.x));
  e.du = quotients(q256, rise, sub(upper.u, lower.u));
  e.dv = quotients(q256, rise, sub(upper.v, lower.v));
  // Moved to line 0 by -y steps when above it; the low 16 bits of each product.
  const Vector<N> zero = All<N>::of(0);
  const Vector<N> lines = both(greater(zero, upper.y), sub(zero, upper.y));
  e.x = add(shift_left<6>(upper.x), mul(lines, e.dx));
  e.u = add(shift_left<8>(upper.u), mul(lines, e.du));
  e.v = add(shift_left<8>(upper.v), mul(lines, e.dv));
  return e;
}

// One edge of a group's set-ups, as stored: lane k is face k's.
template <std::size_t N>
struct EdgeValues {
  Values<N> x, u, v, dx, du, dv;

  void set(const EdgeLanes<N>& e) {
    store(x, e.x);
    store(u, e.u);
    store(v, e.v);
    store(dx, e.dx);
    store(du, e.du);
    store(dv, e.dv);
  }
};

// A group of faces set up together, field by field as the lanes left them, and which of them
// show.
template <std::size_t N>
struct SetUps {
  EdgeValues<N> long_edge, upper_edge, lower_edge;
  Values<N> du_dx, dv_dx, first, mid, end, width;
  unsigned shown;  // bit k: face k shows
};

// Sets up faces[0..N - 1] into `out`.
template <std::size_t N>
inline void set_up_group(const FlatMemory& flat, Quotient64Lanes q64, Quotient256Lanes q256,
                         const FaceCorners* faces, SetUps<N>& out) {
  using V = Vector<N>;
  // The order b, a, c decides which of two vertices with equal y comes first.
  std::uint32_t b[N], a[N], c[N];
  for (std::size_t k = 0; k < N; ++k) {
    b[k] = faces[k].b;
    a[k] = faces[k].a;
    c[k] = faces[k].c;
  }
  ScreenLanes<N> top = gather_screen_lanes<N>(flat, b), middle = gather_screen_lanes<N>(flat, a),
                 bottom = gather_screen_lanes<N>(flat, c);

  const V zero = All<N>::of(0), last_column = All<N>::of(255);
  const V same_y = both(equal(top.y, middle.y), equal(middle.y, bottom.y));
  V shows = unless(same_y, All<N>::of(-1));
  const V max_x = max(max(top.x, middle.x), bottom.x);
  const V min_x = min(min(top.x, middle.x), bottom.x);
  const V max_y = max(max(top.y, middle.y), bottom.y);
  const V min_y = min(min(top.y, middle.y), bottom.y);
  shows = unless(greater(zero, max_x), shows);
  shows = unless(greater(min_x, last_column), shows);
  shows = unless(greater(zero, max_y), shows);
  shows = unless(greater(min_y, last_column), shows);
  shows = both(shows, both(within(min_x, kLowestSetUpX, kHighestSetUpX),
                           within(max_x, kLowestSetUpX, kHighestSetUpX)));
  out.shown = 0;
  if (lane_bits(shows) == 0) return;

  order_by_y(top, middle);
  order_by_y(top, bottom);
  order_by_y(middle, bottom);
  // The height test. top.y <= 255 in a lane that still shows, so top.y + 256 does not wrap and
  // the comparison is the exact one, however far below bottom.y lies.
  shows = unless(greater(bottom.y, add(top.y, All<N>::of(kTallestFaceRows))), shows);
  shows = both(shows, within(sub(top.x, bottom.x), kLowestEdgeDx, kHighestEdgeDx));
  shows = both(shows, within(sub(top.x, middle.x), kLowestEdgeDx, kHighestEdgeDx));
  shows = both(shows, within(sub(middle.x, bottom.x), kLowestEdgeDx, kHighestEdgeDx));
  // A lane that fails reads the quotient tables at entry (0, 0).
  for (ScreenLanes<N>* corner : {&top, &middle, &bottom}) {
    corner->x = both(corner->x, shows);
    corner->y = both(corner->y, shows);
    corner->u = both(corner->u, shows);
    corner->v = both(corner->v, shows);
  }

  const V first = max(top.y, zero);
  const V last = min(bottom.y, last_column);
  const V mid = min(max(middle.y, zero), last_column);
  const EdgeLanes<N> long_edge = start_edges(q64, q256, top, bottom);
  const EdgeLanes<N> upper_edge = start_edges(q64, q256, top, middle);
  const EdgeLanes<N> lower_edge = start_edges(q64, q256, middle, bottom);

  // The middle line's two samples; the short edge's is the right one only when strictly right.
  const V steps = sub(mid, first);
  const V long_x = add(long_edge.x, mul(steps, long_edge.dx));
  const V long_u = add(long_edge.u, mul(steps, long_edge.du));
  const V long_v = add(long_edge.v, mul(steps, long_edge.dv));
  const V short_right = greater(lower_edge.x, long_x);
  const V xl = shift_right_signed<6>(select(short_right, long_x, lower_edge.x));
  const V xr = shift_right_signed<6>(select(short_right, lower_edge.x, long_x));
  const V left_u = shift_right<8>(select(short_right, long_u, lower_edge.u));
  const V left_v = shift_right<8>(select(short_right, long_v, lower_edge.v));
  const V right_u = shift_right<8>(select(short_right, lower_edge.u, long_u));
  const V right_v = shift_right<8>(select(short_right, lower_edge.v, long_v));
  const V width = sub(xr, xl);
  shows = unless(equal(width, zero), shows);
  shows = unless(greater(width, last_column), shows);
  out.shown = lane_bits(shows);
  if (out.shown == 0) return;
  const V divisor = both(width, shows);
  store(out.du_dx, quotients(q256, divisor, both(sub(right_u, left_u), shows)));
  store(out.dv_dx, quotients(q256, divisor, both(sub(right_v, left_v), shows)));
  store(out.end, add(first, max(sub(last, first), All<N>::of(1))));
  store(out.first, first);
  store(out.mid, mid);
  store(out.width, width);
  out.long_edge.set(long_edge);
  out.upper_edge.set(upper_edge);
  out.lower_edge.set(lower_edge);
}

// One line of each face of a group: where its span starts, how many pixels it has and its start
// texel, lane k for face k.
template <std::size_t N>
struct SpanLanes {
  Values<N> start, count, base;
};

template <std::size_t N>
using GroupSpans = std::array<SpanLanes<N>, kScreenLines>;

// The group path's pixels, queued in drawing order and copied in one loop: a span is a pixel or
// two on most faces, and a loop of its own per span costs a mispredicted exit each time, where
// queueing a span is a few stores whatever its length. Each entry is one word: a pixel's place
// on the screen (y * 256 + x) in its high half and its texel's in the low one, the span's start
// texel plus its offset, as draw_spans reads them. One load a pixel rather than two: the copy
// measured a fifth faster so.
class PixelQueue {
 public:
  explicit PixelQueue(ViewerState& state)
      : screen_(state.back_buffer.data()), picture_(state.picture.data()) {}

  // Lines first..first + lines - 1 of face k of a group, line j from spans[j], their offsets
  // read now: the next face rewrites them.
  template <std::size_t N>
  void add_face(const GroupSpans<N>& spans, std::size_t k, std::int32_t first, std::int32_t lines,
                const std::uint16_t* offsets) {
    // Counted here rather than in the record, so that it stays in a register across the face.
    std::size_t size = size_;
    auto row = static_cast<std::uint16_t>(first * 256);
    for (std::size_t j = 0; j < static_cast<std::size_t>(lines); ++j, row += 256) {
      if (size > kCapacity - kLongestSpan) {
        size_ = size;
        flush();
        size = 0;
      }
      const SpanLanes<N>& span = spans[j];
      add_span(size, static_cast<std::uint16_t>(row + span.start[k]), span.count[k],
               static_cast<std::uint16_t>(span.base[k]), offsets);
      size += static_cast<std::size_t>(span.count[k]);
    }
    size_ = size;
  }

  void flush() {
    // Unrolled by four: a microsecond less a frame of 32,000 pixels.
#pragma GCC unroll 4
    for (std::size_t k = 0; k < size_; ++k) {
      const std::uint32_t entry = entries_[k];
      screen_[entry >> 16] = picture_[entry & 0xFFFFu];
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kLongestSpan = 256;  // a whole line
  static constexpr std::size_t kCapacity = 4096;

  // The span of `count` pixels (0..256) from `to` into entries size.. on. Eight entries at a
  // time, whatever the count: those past it are written over by the next span, and the offsets
  // read stay inside the table. Each texel is base + offset modulo 65,536, the lanes' own wrap,
  // as draw_spans has it.
  void add_span(std::size_t size, std::uint16_t to, std::int32_t count, std::uint16_t base,
                const std::uint16_t* offsets) {
    const __m128i from = _mm_set1_epi16(static_cast<short>(base));
    const __m128i eight = _mm_set1_epi16(8);
    __m128i place = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                  _mm_set1_epi16(static_cast<short>(to)));
    std::int32_t n = 0;
    do {
      const auto* offset = reinterpret_cast<const __m128i*>(offsets + n);
      const __m128i texel = _mm_add_epi16(from, _mm_loadu_si128(offset));
      auto* at = reinterpret_cast<__m128i*>(entries_.data() + size + n);
      _mm_storeu_si128(at, _mm_unpacklo_epi16(texel, place));
      _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(texel, place));
      place = _mm_add_epi16(place, eight);
      n += 8;
    } while (n < count);
  }

  std::uint8_t* screen_;
  const std::uint8_t* picture_;
  std::size_t size_ = 0;
  std::array<std::uint32_t, kCapacity> entries_;
};

// Draws the faces of `group` that show, in lane order, each as fill_texture_offsets and
// draw_spans do. The lines are worked out for the whole group together, line j of every face at
// step j, each edge stepped once per step, with the sides, the clip and the start texel as
// draw_spans has them; then each face fills its texture offsets and queues its lines from those
// results.
template <std::size_t N>
inline void draw_group(ViewerState& state, const SetUps<N>& group, GroupSpans<N>& spans,
                       PixelQueue& queue) {
  using V = Vector<N>;
  std::int32_t steps = 0;
  for (unsigned shown = group.shown; shown != 0; shown &= shown - 1) {
    const auto k = static_cast<std::size_t>(__builtin_ctz(shown));
    steps = std::max(steps, group.end[k] - group.first[k]);
  }
  const V zero = All<N>::of(0), last_column = All<N>::of(255);
  const V high_bytes = All<N>::of(static_cast<std::int16_t>(0xFF00));
  const V first = load(group.first), mid = load(group.mid);
  const V du_dx = load(group.du_dx), dv_dx = load(group.dv_dx);
  V long_x = load(group.long_edge.x), long_u = load(group.long_edge.u),
    long_v = load(group.long_edge.v);
  V upper_x = load(group.upper_edge.x), upper_u = load(group.upper_edge.u),
    upper_v = load(group.upper_edge.v);
  V lower_x = load(group.lower_edge.x), lower_u = load(group.lower_edge.u),
    lower_v = load(group.lower_edge.v);
  V y = first;
  for (std::int32_t j = 0; j < steps; ++j) {
    // Above the middle line the short side is the upper edge, from it on the lower one, which
    // starts stepping there.
    const V upper = greater(mid, y);
    const V short_x = select(upper, upper_x, lower_x);
    const V short_u = select(upper, upper_u, lower_u);
    const V short_v = select(upper, upper_v, lower_v);
    // The short side is the right one only when it lies strictly further right.
    const V short_right = greater(short_x, long_x);
    const V xl = shift_right_signed<6>(select(short_right, long_x, short_x));
    const V xr = shift_right_signed<6>(select(short_right, short_x, long_x));
    const V left_u = both(select(short_right, long_u, short_u), high_bytes);
    const V left_v = both(select(short_right, long_v, short_v), high_bytes);
    const V off_screen = either(greater(zero, xr), greater(xl, last_column));
    // A span cut at column 0 keeps its right end, one pixel more than the uncut rule, and
    // starts from the texel the gradients reach at column 0; uncut, the cut is by nothing.
    const V cut = min(xl, zero);
    const V start = max(xl, zero);
    const V count = unless(off_screen, sub(sub(min(xr, last_column), start), greater(zero, xl)));
    const V u = sub(left_u, mul(cut, du_dx));
    const V v = sub(left_v, mul(cut, dv_dx));
    SpanLanes<N>& out = spans[static_cast<std::size_t>(j)];
    store(out.start, start);
    store(out.count, count);
    store(out.base, either(both(v, high_bytes), shift_right<8>(u)));
    long_x = add(long_x, load(group.long_edge.dx));
    long_u = add(long_u, load(group.long_edge.du));
    long_v = add(long_v, load(group.long_edge.dv));
    upper_x = add(upper_x, load(group.upper_edge.dx));
    upper_u = add(upper_u, load(group.upper_edge.du));
    upper_v = add(upper_v, load(group.upper_edge.dv));
    lower_x = add(lower_x, unless(upper, load(group.lower_edge.dx)));
    lower_u = add(lower_u, unless(upper, load(group.lower_edge.du)));
    lower_v = add(lower_v, unless(upper, load(group.lower_edge.dv)));
    y = add(y, All<N>::of(1));
  }
  std::uint16_t* offsets = state.texture_offset_table.data();
  for (unsigned shown = group.shown; shown != 0; shown &= shown - 1) {
    const auto k = static_cast<std::size_t>(__builtin_ctz(shown));
    fill_offsets(offsets, group.width[k], group.du_dx[k], group.dv_dx[k]);
    queue.add_face(spans, k, group.first[k], group.end[k] - group.first[k], offsets);
  }
}

// faces[0..count - 1] in groups of N, the last one short when count is not a multiple of N.
template <std::size_t N>
void draw_groups(ViewerState& state, const FaceCorners* faces, std::size_t count) {
  const FlatMemory& flat = state.flat;
  const Quotient64Lanes q64{flat.at(state.quotient64_base)};
  const Quotient256Lanes q256{flat.at(state.quotient256_base)};
  SetUps<N> group;
  GroupSpans<N> spans;
  PixelQueue queue(state);
  std::size_t k = 0;
  for (; k + N <= count; k += N) {
    set_up_group(flat, q64, q256, faces + k, group);
    draw_group(state, group, spans, queue);
  }
  if (k < count) {
    // The lanes past the last face repeat the group's first, so that every load reads vertices
    // of the object, and are then left out of what shows.
    FaceCorners last_group[N];
    for (std::size_t j = 0; j < N; ++j) last_group[j] = faces[k + j < count ? k + j : k];
    set_up_group(flat, q64, q256, last_group, group);
    group.shown &= (1u << (count - k)) - 1;
    draw_group(state, group, spans, queue);
  }
  queue.flush();
}

#if KXL_AVX2_FORM
// The sixteen-lane groups, compiled for AVX2 with everything they call inlined: only draw_faces
// calls this, and only where the processor has AVX2.
[[gnu::target("avx2"), gnu::flatten]] void draw_groups_wide(ViewerState& state,
                                                            const FaceCorners* faces,
                                                            std::size_t count) {
  draw_groups<16>(state, faces, count);
}
#endif

}  // namespace

void draw_faces(ViewerState& state, const FaceCorners* faces, std::size_t count) {
#if KXL_AVX2_FORM
  if (state.vector_form == VectorForm::avx2) {
    draw_groups_wide(state, faces, count);
    return;
  }
#endif
  draw_groups<8>(state, faces, count);
}

}  // namespace kxl
