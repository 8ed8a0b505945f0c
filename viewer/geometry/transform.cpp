// Rotation, vertex transform and projection. Reads the angles, SineTable, CosineTable and the
// model fields of every VertexRecord; writes RotationMatrix and sx, sy, depth, env_u, env_v.
#include "viewer/geometry/transform.h"

#include "common/byte_order.h"
#include "common/fixed_point.h"
#include "viewer/geometry/sine_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kxl {
namespace {

constexpr std::uint16_t step_angle(std::uint16_t angle, std::uint16_t step) {
  const auto stepped = static_cast<std::uint16_t>(angle + step);
  return stepped > 1023 ? 0 : stepped;
}

// One row of the two-multiplication form: (a + m_rz)(c + m_rx) + m_ry b - m_rx m_rz - ac.
// The sums are exact in 32 bits and wrapped once, which is the same as wrapping every step.
inline std::int16_t rotate_row(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t ac,
                               std::int16_t m_rx, std::int16_t m_ry, std::int16_t m_rz,
                               std::int16_t correction, std::int16_t offset) {
  return wrap16(std::int32_t{fixed_mul(add16(a, m_rz), add16(c, m_rx))} +
                std::int32_t{fixed_mul(m_ry, b)} - correction - ac + offset);
}

// A normal component halved (toward minus infinity) and moved to the texture's centre, on its
// own byte.
inline std::uint8_t env_coordinate(std::int16_t n) {
  return low_byte(wrap_u16(asr(n, 1) + 128));
}

// 256 * p / z rounded toward zero, or false when it does not fit in 16 bits. z >= 1.
inline bool project(std::int32_t p, std::int32_t z, std::int16_t& q) {
  const std::int32_t quotient = div_trunc(256 * p, z);
  if (quotient < -32768 || quotient > 32767) return false;
  q = wrap16(quotient);
  return true;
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

void transform_vertex(const RotationMatrix& m, const std::array<std::int16_t, 3>& position,
                      VertexRecord& v) {
  const std::int16_t X = rotate_row(v.x, v.y, v.z, v.xz, m.m_xx, m.m_xy, m.m_xz,
                                    m.correction_x, position[0]);
  const std::int16_t Y = rotate_row(v.x, v.y, v.z, v.xz, m.m_yx, m.m_yy, m.m_yz,
                                    m.correction_y, position[1]);
  const std::int16_t Z = rotate_row(v.x, v.y, v.z, v.xz, m.m_zx, m.m_zy, m.m_zz,
                                    m.correction_z, position[2]);
  v.depth = Z;
  std::int16_t qx = 0, qy = 0;
  if (Z >= 1 && project(X, Z, qx) && project(Y, Z, qy)) {
    v.sx = add16(128, qx);
    v.sy = add16(128, qy);
  } else {
    v.sx = kUnprojectable;
    v.sy = kUnprojectable;
  }
  const std::int16_t n_x =
      rotate_row(v.nx, v.ny, v.nz, v.nxz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, 0);
  const std::int16_t n_y =
      rotate_row(v.nx, v.ny, v.nz, v.nxz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, 0);
  v.env_u = env_coordinate(n_x);
  v.env_v = env_coordinate(n_y);
}

// The vertex pass works on the records in place. The frame's constants are copied into locals
// first so that the loop reads nothing but the records. The two divisions of a vertex run as
// one pair of double-precision divisions: a 32-bit dividend over a 16-bit divisor is exact
// there (the quotient is at most 2^23 and never closer than 1/32768 to an integer it is not),
// so truncating the double gives the processor's truncating quotient.
void transform_vertices(ViewerState& state) {
  const RotationMatrix m = state.rotation;
  const std::int16_t t_x = state.object_position[0];
  const std::int16_t t_y = state.object_position[1];
  const std::int16_t t_z = state.object_position[2];
  std::uint8_t* record = state.flat.at(
      state.object_base + static_cast<std::uint32_t>(vertex_array_offset(state.face_count)));
  std::uint8_t* const end = record + std::size_t{kVertexRecordSize} * state.vertex_count;

  for (; record != end; record += kVertexRecordSize) {
    const std::int16_t x = read_i16_le(record + vertex_field::x);
    const std::int16_t y = read_i16_le(record + vertex_field::y);
    const std::int16_t z = read_i16_le(record + vertex_field::z);
    const std::int16_t xz = read_i16_le(record + vertex_field::xz);
    const std::int16_t nx = read_i16_le(record + vertex_field::nx);
    const std::int16_t ny = read_i16_le(record + vertex_field::ny);
    const std::int16_t nz = read_i16_le(record + vertex_field::nz);
    const std::int16_t nxz = read_i16_le(record + vertex_field::nxz);

    const std::int16_t X = rotate_row(x, y, z, xz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, t_x);
    const std::int16_t Y = rotate_row(x, y, z, xz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, t_y);
    const std::int16_t Z = rotate_row(x, y, z, xz, m.m_zx, m.m_zy, m.m_zz, m.correction_z, t_z);
    const std::int16_t n_x = rotate_row(nx, ny, nz, nxz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, 0);
    const std::int16_t n_y = rotate_row(nx, ny, nz, nxz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, 0);

    std::int16_t sx = kUnprojectable, sy = kUnprojectable;
    if (Z >= 1) {
#if defined(__SSE2__)
      const __m128d quotients = _mm_div_pd(_mm_set_pd(256.0 * Y, 256.0 * X), _mm_set1_pd(Z));
      const __m128i whole = _mm_cvttpd_epi32(quotients);
      const std::int32_t qx = _mm_cvtsi128_si32(whole);
      const std::int32_t qy = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
#else
      const std::int32_t qx = div_trunc(256 * X, Z);
      const std::int32_t qy = div_trunc(256 * Y, Z);
#endif
      if (qx == wrap16(qx) && qy == wrap16(qy)) {
        sx = add16(128, qx);
        sy = add16(128, qy);
      }
    }
    write_i16_le(record + vertex_field::sx, sx);
    write_i16_le(record + vertex_field::sy, sy);
    write_i16_le(record + vertex_field::depth, Z);
    record[vertex_field::env_u] = env_coordinate(n_x);
    record[vertex_field::env_v] = env_coordinate(n_y);
  }
}

}  // namespace kxl
