// The transform of one vertex: rotation, projection (a truncating division, as the processor
// divides) and the environment-map coordinates.
#include "viewer/reference/transform_vertex.h"

#include "common/fixed_point.h"
#include "common/viewer_contract.h"
#include "viewer/geometry/transform.h"
#include "viewer/geometry/vertex_steps.h"

namespace kxl {
namespace {

// kFocalFactor * p / z rounded toward zero, or false when it does not fit in 16 bits. z >= 1.
inline bool project(std::int32_t p, std::int32_t z, std::int16_t& q) {
  const std::int32_t quotient = div_trunc(kFocalFactor * p, z);
  if (quotient < -32768 || quotient > 32767) return false;
  q = wrap16(quotient);
  return true;
}

}  // namespace

void transform_vertex(const RotationMatrix& m, const std::array<std::int16_t, 3>& position,
                      VertexRecord& v) {
  const std::int16_t X =
      rotate_row(v.x, v.y, v.z, v.xz, m.m_xx, m.m_xy, m.m_xz, m.correction_x, position[0]);
  const std::int16_t Y =
      rotate_row(v.x, v.y, v.z, v.xz, m.m_yx, m.m_yy, m.m_yz, m.correction_y, position[1]);
  const std::int16_t Z =
      rotate_row(v.x, v.y, v.z, v.xz, m.m_zx, m.m_zy, m.m_zz, m.correction_z, position[2]);
  v.depth = Z;
  std::int16_t qx = 0, qy = 0;
  if (Z >= 1 && project(X, Z, qx) && project(Y, Z, qy)) {
    v.sx = add16(kViewCentre, qx);
    v.sy = add16(kViewCentre, qy);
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

}  // namespace kxl
