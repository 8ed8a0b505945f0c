// The frame's rotation, which the geometry stage builds: one of the records the state
// (viewer_state.h) is made of, so it lives beside it and every stage below builds on both.
#pragma once

#include <cstdint>

namespace kxl {

// The frame's rotation in 8.8: nine coefficients and, per row, the product of the two
// coefficients that the two-multiplication form must take away again.
struct RotationMatrix {
  std::int16_t m_xx = 0, m_xy = 0, m_xz = 0;
  std::int16_t m_yx = 0, m_yy = 0, m_yz = 0;
  std::int16_t m_zx = 0, m_zy = 0, m_zz = 0;
  std::int16_t correction_x = 0, correction_y = 0, correction_z = 0;
};

}  // namespace kxl
