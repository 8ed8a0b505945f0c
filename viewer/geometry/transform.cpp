// Rotation, vertex transform and projection. Reads the angles, SineTable, CosineTable and the
// model fields of every VertexRecord; writes RotationMatrix and sx, sy, depth, env_u, env_v.
#include "viewer/geometry/transform.h"

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "common/viewer_contract.h"
#include "viewer/geometry/sine_tables.h"
#include "viewer/geometry/vertex_steps.h"
#include "viewer/lanes/lane_ops.h"

namespace kxl {
namespace {

constexpr std::uint16_t step_angle(std::uint16_t angle, std::uint16_t step) {
  const auto stepped = static_cast<std::uint16_t>(angle + step);
  return stepped > 1023 ? 0 : stepped;
}

}  // namespace

void advance_angles(ViewerState& state) {
  state.angle_x = step_angle(state.angle_x, 8);
  state.angle_y = step_angle(state.angle_y, 4);
  state.angle_z = step_angle(state.angle_z, 2);
}

void build_rotation(ViewerState& state) {
  const std::int16_t s_x = SineTable[state.angle_x], c_x = CosineTable[state.angle_x];
  const std::int16_t s_y = SineTable[state.angle_y], c_y = CosineTable[state.angle_y];
  const std::int16_t s_z = SineTable[state.angle_z], c_z = CosineTable[state.angle_z];
  const auto M = fixed_mul;
  const std::int16_t sy_cz = M(s_y, c_z);
  const std::int16_t sz_sy = M(s_z, s_y);

  RotationMatrix& m = state.rotation;
  m.m_xx = M(c_y, c_z);
  m.m_xy = add16(M(s_z, c_x), M(sy_cz, s_x));
  m.m_xz = sub16(M(s_z, s_x), M(sy_cz, c_x));
  m.m_yx = M(wrap16(-s_z), c_y);
  m.m_yy = sub16(M(c_x, c_z), M(sz_sy, s_x));
  m.m_yz = add16(M(s_x, c_z), M(sz_sy, c_x));
  m.m_zx = s_y;
  m.m_zy = M(wrap16(-c_y), s_x);
  m.m_zz = M(c_y, c_x);
  m.correction_x = M(m.m_xx, m.m_xz);
  m.correction_y = M(m.m_yx, m.m_yz);
  m.correction_z = M(m.m_zx, m.m_zz);
}

namespace {

// The frame's constants of the vertex pass.
struct PassConstants {
  RotationMatrix m;
  std::int16_t t_x, t_y, t_z;
};

// One record in place, in scalar code: the pass's form for the records the 8-wide form leaves.
// The two divisions run as one pair of double-precision divisions: a 32-bit dividend over a
// 16-bit divisor is exact there (the quotient is at most 2^23 and never closer than 1/32768 to
// an integer it is not), so truncating the double gives the processor's truncating quotient.
inline void transform_record(const PassConstants& k, std::uint8_t* record) {
  const RotationMatrix& m = k.m;
  const std::int16_t x = read_i16_le(record + vertex_field::x);
  const std::int16_t y = read_i16_le(record + vertex_field::y);
  const std::int16_t z = read_i16_le(record + vertex_field::z);
  const std::int16_t xz = read_i16_le(record + vertex_field::xz);
  const std::int16_t nx = read_i16_le(record + vertex_field::nx);
  const std::int16_t ny = read_i16_le(record + vertex_field::ny);
  const std::int16_t nz = read_i16_le(record + vertex_field::nz);
  const std::int16_t nxz = read_i16_le(record + vertex_field::nxz);

  const std::int16_t X = rotate_row(x, y, z, xz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, k.t_x);
  const std::int16_t Y = rotate_row(x, y, z, xz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, k.t_y);
  const std::int16_t Z = rotate_row(x, y, z, xz, m.m_zx, m.m_zy, m.m_zz, m.correction_z, k.t_z);
  const std::int16_t n_x = rotate_row(nx, ny, nz, nxz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, 0);
  const std::int16_t n_y = rotate_row(nx, ny, nz, nxz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, 0);

  std::int16_t sx = kUnprojectable, sy = kUnprojectable;
  if (Z >= 1) {
    const __m128d quotients =
        _mm_div_pd(_mm_set_pd(double{kFocalFactor} * Y, double{kFocalFactor} * X), _mm_set1_pd(Z));
    const __m128i whole = _mm_cvttpd_epi32(quotients);
    const std::int32_t qx = _mm_cvtsi128_si32(whole);
    const std::int32_t qy = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
    if (qx == wrap16(qx) && qy == wrap16(qy)) {
      sx = add16(kViewCentre, qx);
      sy = add16(kViewCentre, qy);
    }
  }
  write_i16_le(record + vertex_field::sx, sx);
  write_i16_le(record + vertex_field::sy, sy);
  write_i16_le(record + vertex_field::depth, Z);
  record[vertex_field::env_u] = env_coordinate(n_x);
  record[vertex_field::env_v] = env_coordinate(n_y);
}

// Eight records at a time in 16-bit lanes. The record layout is fixed (24 bytes, the eight model
// fields first, the eight result bytes from sx on), so the block is transposed into one vector
// per field on the way in and back into records on the way out. The templates below take the
// lane count N of the vector form they run in: the block is eight records at either width, and at
// sixteen lanes (AVX2) only the divisions are wider, eight floats at once.
struct Lanes8 {
  __m128i x, y, z, xz;
};

// What the transpose and the stores below take from the layout: word f of a record's first 16
// bytes is model field f in this order, and sx, sy, depth and the env word (env_u low, env_v
// high) are the four words from byte 16 on, the last of the record's 24 bytes.
static_assert(vertex_field::x == 0 && vertex_field::y == 2 && vertex_field::z == 4 &&
              vertex_field::xz == 6 && vertex_field::nx == 8 && vertex_field::ny == 10 &&
              vertex_field::nz == 12 && vertex_field::nxz == 14);
static_assert(vertex_field::sx == 16 && vertex_field::sy == 18 && vertex_field::depth == 20 &&
              vertex_field::env_u == 22 && vertex_field::env_v == 23);
static_assert(kVertexRecordSize == 24);

// fixed_mul in every lane: bits 8..15 of the product are the high byte of its low half
// (mullo), bits 16..23 the low byte of its high half (mulhi); together bits 8..23, which is
// the floor of p * q / 256 wrapped to 16 bits, exactly as fixed_mul.
inline __m128i fixed_mul8(__m128i p, __m128i q) {
  const __m128i low = _mm_mullo_epi16(p, q);   // bits 0..15 of each product
  const __m128i high = _mm_mulhi_epi16(p, q);  // bits 16..31, signed
  return _mm_or_si128(_mm_srli_epi16(low, 8), _mm_slli_epi16(high, 8));
}

// rotate_row in every lane; every add and subtract is a 16-bit lane operation, so it wraps
// modulo 65,536 at each step, which is the same as wrapping the exact sum once.
inline __m128i rotate_row8(const Lanes8& v, std::int16_t m_rx, std::int16_t m_ry, std::int16_t m_rz,
                           std::int16_t correction, std::int16_t offset) {
  const __m128i first = fixed_mul8(_mm_add_epi16(v.x, _mm_set1_epi16(m_rz)),   // wrap16
                                   _mm_add_epi16(v.z, _mm_set1_epi16(m_rx)));  // wrap16
  const __m128i second = fixed_mul8(_mm_set1_epi16(m_ry), v.y);
  __m128i sum = _mm_add_epi16(first, second);            // wrap16
  sum = _mm_sub_epi16(sum, _mm_set1_epi16(correction));  // wrap16
  sum = _mm_sub_epi16(sum, v.xz);                        // wrap16
  return _mm_add_epi16(sum, _mm_set1_epi16(offset));     // wrap16
}

// 256 * p / z for four lanes of p (int16 lanes 0..3 or 4..7 picked by `high`) over z >= 1,
// truncated toward zero, as four int32, in one division of four floats. Exact: 256 * p is at
// most 2^23 in magnitude and z at most 2^15, so both are exact as floats and the quotient is
// rounded once, by at most 2^-24 of itself, which is at most 1 / (2 z); a quotient that is not a
// whole number lies at least 1 / z from one, so truncating the float truncates the exact quotient.
template <bool high>
inline __m128i project4(__m128i p, __m128i z) {
  static_assert(kFocalFactor == 256, "the dividend is p placed 8 bits up, not a product");
  // p in the upper half of a 32-bit lane is p * 65,536; the arithmetic shift by 8 leaves
  // p * 256 sign-extended, with no rounding (the low 8 bits are zero).
  const __m128i zero = _mm_setzero_si128();
  const __m128i p_wide = high ? _mm_unpackhi_epi16(zero, p) : _mm_unpacklo_epi16(zero, p);
  const __m128i dividend = _mm_srai_epi32(p_wide, 8);
  // z sign-extended to 32 bits: z * 65,536 shifted back arithmetically by 16.
  const __m128i z_wide =
      _mm_srai_epi32(high ? _mm_unpackhi_epi16(zero, z) : _mm_unpacklo_epi16(zero, z), 16);
  // cvtt: conversion truncating toward zero, as the processor's IDIV rounds.
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(dividend), _mm_cvtepi32_ps(z_wide)));
}

#if KXL_AVX2_FORM
// The eight quotients of project4 in one division of eight floats, exact for the same reason.
[[gnu::target("avx2")]] inline void project8_wide(__m128i p, __m128i z, __m128i& low,
                                                  __m128i& high) {
  const __m256i dividend = _mm256_slli_epi32(_mm256_cvtepi16_epi32(p), 8);
  const __m256i q = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(dividend), _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(z))));
  low = _mm256_castsi256_si128(q);
  high = _mm256_extracti128_si256(q, 1);
}
#endif

// The eight quotients of project4, lanes 0..3 in `low` and 4..7 in `high`.
template <std::size_t N>
inline void project8(__m128i p, __m128i z, __m128i& low, __m128i& high) {
#if KXL_AVX2_FORM
  if constexpr (N == 16) return project8_wide(p, z, low, high);
#endif
  low = project4<false>(p, z);
  high = project4<true>(p, z);
}

// kViewCentre + q where all eight quotients fit in 16 bits, else a lane of all ones in `fits` is
// cleared. packs saturates, so a quotient that does not fit comes back different.
template <std::size_t N>
inline __m128i screen8(__m128i p, __m128i z, __m128i& fits) {
  __m128i q_low, q_high;
  project8<N>(p, z, q_low, q_high);
  const __m128i q16 = _mm_packs_epi32(q_low, q_high);  // saturating int32 -> int16
  const __m128i zero = _mm_setzero_si128();
  const __m128i back_low = _mm_srai_epi32(_mm_unpacklo_epi16(zero, q16), 16);
  const __m128i back_high = _mm_srai_epi32(_mm_unpackhi_epi16(zero, q16), 16);
  const __m128i same =
      _mm_packs_epi32(_mm_cmpeq_epi32(back_low, q_low), _mm_cmpeq_epi32(back_high, q_high));
  fits = _mm_and_si128(fits, same);
  return _mm_add_epi16(q16, _mm_set1_epi16(kViewCentre));  // wrap16
}

// env_u or env_v in the low byte of every lane: asr by 1 (toward minus infinity) plus 128,
// wrapping; only the low byte is kept later.
inline __m128i env8(__m128i n) { return _mm_add_epi16(_mm_srai_epi16(n, 1), _mm_set1_epi16(128)); }

template <std::size_t N>
inline void transform_block8(const PassConstants& k, std::uint8_t* record) {
  const RotationMatrix& m = k.m;
  __m128i r[8];
  for (std::uint32_t i = 0; i < 8; ++i) {
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + i * kVertexRecordSize));
  }
  // 8 x 8 transpose of 16-bit fields: lane i of field f is field f of record i.
  const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i p0 = _mm_unpacklo_epi32(t0, t2), p1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i p2 = _mm_unpacklo_epi32(t4, t6), p3 = _mm_unpackhi_epi32(t4, t6);
  const __m128i n0 = _mm_unpacklo_epi32(t1, t3), n1 = _mm_unpackhi_epi32(t1, t3);
  const __m128i n2 = _mm_unpacklo_epi32(t5, t7), n3 = _mm_unpackhi_epi32(t5, t7);
  const Lanes8 position{_mm_unpacklo_epi64(p0, p2), _mm_unpackhi_epi64(p0, p2),
                        _mm_unpacklo_epi64(p1, p3), _mm_unpackhi_epi64(p1, p3)};
  const Lanes8 normal{_mm_unpacklo_epi64(n0, n2), _mm_unpackhi_epi64(n0, n2),
                      _mm_unpacklo_epi64(n1, n3), _mm_unpackhi_epi64(n1, n3)};

  const __m128i X = rotate_row8(position, m.m_xx, m.m_xy, m.m_xz, m.correction_x, k.t_x);
  const __m128i Y = rotate_row8(position, m.m_yx, m.m_yy, m.m_yz, m.correction_y, k.t_y);
  const __m128i Z = rotate_row8(position, m.m_zx, m.m_zy, m.m_zz, m.correction_z, k.t_z);
  const __m128i n_x = rotate_row8(normal, m.m_xx, m.m_xy, m.m_xz, m.correction_x, 0);
  const __m128i n_y = rotate_row8(normal, m.m_yx, m.m_yy, m.m_yz, m.correction_y, 0);

  // Lanes behind the eye divide by 1 instead, and are marked afterwards.
  __m128i fits = _mm_cmpgt_epi16(Z, _mm_setzero_si128());  // Z >= 1
  const __m128i divisor = _mm_max_epi16(Z, _mm_set1_epi16(1));
  const __m128i sx_all = screen8<N>(X, divisor, fits);
  const __m128i sy_all = screen8<N>(Y, divisor, fits);
  const __m128i unprojectable = _mm_andnot_si128(fits, _mm_set1_epi16(kUnprojectable));
  const __m128i sx = _mm_or_si128(_mm_and_si128(fits, sx_all), unprojectable);
  const __m128i sy = _mm_or_si128(_mm_and_si128(fits, sy_all), unprojectable);
  // The env word: env_u in the low byte, env_v in the high byte, each taken mod 256.
  const __m128i env =
      _mm_or_si128(_mm_and_si128(env8(n_x), _mm_set1_epi16(0xFF)), _mm_slli_epi16(env8(n_y), 8));

  // Back to records: sx, sy, depth, env word per record, 8 bytes at sx.
  const __m128i a0 = _mm_unpacklo_epi16(sx, sy), a1 = _mm_unpackhi_epi16(sx, sy);
  const __m128i b0 = _mm_unpacklo_epi16(Z, env), b1 = _mm_unpackhi_epi16(Z, env);
  const __m128i out[4] = {_mm_unpacklo_epi32(a0, b0), _mm_unpackhi_epi32(a0, b0),
                          _mm_unpacklo_epi32(a1, b1), _mm_unpackhi_epi32(a1, b1)};
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint8_t* even = record + (2 * i) * kVertexRecordSize + vertex_field::sx;
    std::uint8_t* odd = record + (2 * i + 1) * kVertexRecordSize + vertex_field::sx;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(even), out[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(odd), _mm_unpackhi_epi64(out[i], out[i]));
  }
}

constexpr std::size_t kBlockBytes = 8 * kVertexRecordSize;

// The whole blocks from `record` on; returns where they end.
template <std::size_t N>
inline std::uint8_t* transform_blocks(const PassConstants& k, std::uint8_t* record,
                                      const std::uint8_t* end) {
  for (; static_cast<std::size_t>(end - record) >= kBlockBytes; record += kBlockBytes) {
    transform_block8<N>(k, record);
  }
  return record;
}

#if KXL_AVX2_FORM
// The blocks with the wide divisions, compiled for AVX2 with everything they call inlined: only
// this function runs them, and only where the processor has them. The rest of the block is the
// baseline's, and so are its bytes.
[[gnu::target("avx2"), gnu::flatten]] std::uint8_t* transform_blocks_wide(const PassConstants& k,
                                                                          std::uint8_t* record,
                                                                          const std::uint8_t* end) {
  return transform_blocks<16>(k, record, end);
}
#endif

}  // namespace

// The vertex pass works on the records in place. The frame's constants are copied into locals
// first so that the loop reads nothing but the records; blocks of eight records go through
// 16-bit lanes, the rest one by one.
void transform_vertices(ViewerState& state) {
  const PassConstants k{state.rotation, state.object_position[0], state.object_position[1],
                        state.object_position[2]};
  std::uint8_t* record = state.flat.at(
      state.object_base + static_cast<std::uint32_t>(vertex_array_offset(state.face_count)));
  std::uint8_t* const end = record + std::size_t{kVertexRecordSize} * state.vertex_count;
#if KXL_AVX2_FORM
  if (state.vector_form == VectorForm::avx2) record = transform_blocks_wide(k, record, end);
#endif
  record = transform_blocks<8>(k, record, end);
  for (; record != end; record += kVertexRecordSize) transform_record(k, record);
}

}  // namespace kxl
