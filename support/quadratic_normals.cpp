// The quadratic reference for the vertex normals. Built with optimisation even in debug
// builds: on the real files it compares some 10^8 pairs of faces.
#include "support/quadratic_normals.h"

#include <array>
#include <cstdint>

#include "common/fixed_point.h"

namespace kxl::test_support {

void quadratic_vertex_normals(std::span<const MeshFace> faces, std::span<MeshVertex> vertices) {
  for (const MeshFace& r : faces) {
    const std::array<std::uint16_t, 3> corners = {r.a, r.b, r.c};
    std::array<std::array<std::int16_t, 3>, 3> sums{};
    std::array<std::int32_t, 3> counts{};
    for (const MeshFace& t : faces) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (corners[k] == t.a || corners[k] == t.b || corners[k] == t.c) {
          sums[k][0] = add16(sums[k][0], t.fnx);
          sums[k][1] = add16(sums[k][1], t.fny);
          sums[k][2] = add16(sums[k][2], t.fnz);
          ++counts[k];
        }
      }
    }
    for (std::size_t k = 3; k-- > 0;) {  // C, then B, then A
      MeshVertex& v = vertices[corners[k]];
      v.nx = static_cast<std::int16_t>(div_trunc(sums[k][0], counts[k]));
      v.ny = static_cast<std::int16_t>(div_trunc(sums[k][1], counts[k]));
      v.nz = static_cast<std::int16_t>(div_trunc(sums[k][2], counts[k]));
    }
  }
}

}  // namespace kxl::test_support
