// The per-vertex steps that the vertex pass and its plain form (viewer/reference/) share, so
// that both take one rotation rule and one environment-map rule.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"

namespace kxl {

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
inline std::uint8_t env_coordinate(std::int16_t n) { return low_byte(wrap_u16(asr(n, 1) + 128)); }

}  // namespace kxl
