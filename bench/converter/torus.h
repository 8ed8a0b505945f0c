// The converter benchmarks' meshes: closed tori of a given number of faces.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "tools/three_ds/three_ds_writer.h"

namespace kxl::converter {

// A torus of rings x segments quads, two faces each; every vertex is shared by six faces.
inline three_ds::Mesh torus(int faces) {
  const int segments = faces <= 5000 ? 50 : 125;
  const int rings = faces / (2 * segments);
  three_ds::Mesh mesh;
  mesh.name = "torus";
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const double u = 2 * std::numbers::pi * i / rings;
      const double v = 2 * std::numbers::pi * j / segments;
      const double r = 60 + 30 * std::cos(v);
      mesh.vertices.push_back({static_cast<float>(r * std::cos(u)),
                               static_cast<float>(r * std::sin(u)),
                               static_cast<float>(30 * std::sin(v))});
    }
  }
  const auto at = [&](int i, int j) {
    return static_cast<std::uint16_t>((i % rings) * segments + (j % segments));
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      mesh.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return mesh;
}

}  // namespace kxl::converter
